#pragma once

#include "Field.h"
#include "RequestUrl.h"

#include <QString>
#include <QStringView>
#include <functional>

// What the monitor editions (mysql-relay, ado-relay, ado-relay-auto) read of
// a due row, by the rules of Field.h: userid, pwd, mobno and msg as stored
// text, intime as date-time text. All of it is read before the request, so
// that a row that cannot be logged fails before it is sent.
struct MonitorRow {
    QString userid;
    QString pwd;
    QString mobno;
    QString msg;
    QString intime;

    // Reads the columns in that order through `field` (the fieldByName of
    // the edition's query). Raises as the fields do.
    static MonitorRow read(const std::function<const TField&(QStringView name)>& field);

    // The request's values: the texts trimmed.
    request::SendValues sendValues() const;

    // The send line: "账号:", userid, "/", "状态:", the answer, "/", intime,
    // "/", msg, "/", mobno, the texts as stored.
    QString sendLine(const QString& answer) const;
};
