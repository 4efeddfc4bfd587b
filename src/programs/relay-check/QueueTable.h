#pragma once

#include "core/db/DatabaseSession.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace relaycheck {

// The columns of the queue table sendlist that the gateways read and write,
// and whether a database's columns have types the gateways can use:
// - id and vtag: numbers (id is read as a 32-bit integer and bound back;
//   vtag is compared with 1 and set to 1; a true/false vtag serves too);
// - userid, pwd, mobno, msg: text, or numbers, which read as text;
// - intime: a date and time (on SQLite, where dates are text, text);
// - sendvtag: text, as it takes the service's answer.
struct QueueTableFindings {
    QStringList missing;  // columns the table lacks
    QStringList unusable; // "intime is of type whole number, where a date and time is needed"
    QStringList present;  // "id (whole number)", in the gateways' order
    bool usable() const { return missing.isEmpty() && unusable.isEmpty(); }
};

QueueTableFindings inspectQueueColumns(const QList<core::DatabaseSession::Column>& columns,
                                       core::DatabaseSession::Family family);

// The file of the sources' schema/ folder that creates the table on the
// database family ("mariadb.sql"); empty for a family without one.
QString schemaFileName(core::DatabaseSession::Family family);

// Where a file of the schema folder ("sqlite.sql", "README.md") lies beside
// this relay-check: in the installed tree (share/sms-relay/schema/ beside
// its bin/), else in its own folder of a build (schema/). Where neither
// holds it, the installed tree's path.
QString schemaPath(const QString& fileName);

// A type as the operator reads it: "text", "whole number", "date and time".
QString typeWord(QMetaType type);

} // namespace relaycheck
