#pragma once

#include "testkit/QueueDatabase.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/data/ADOQuery.h"
#include "vcl/data/SQLConnection.h"
#include "vcl/data/SQLQuery.h"

#include <QString>

// Gives a dbExpress connection the settings mysql-relay gives it, on the
// queue's server with HostName "127.0.0.1:<port>".
void configureDbExpress(TSQLConnection& connection, const testkit::ScratchDatabase& server);

// A statement run through the backend's layer, as the gateways run their
// selects and write-backs: ADO for all but QMYSQL, dbExpress for QMYSQL.
class LayerSession {
public:
    explicit LayerSession(const testkit::QueueDatabase& database);

    // Opens a select, with named parameters, and keeps it open.
    void open(const QString& statement, const QList<std::pair<QString, QVariant>>& values = {});
    bool isEmpty() const;
    const TField& field(QStringView name) const;
    // Runs a statement with named parameters through a query of its own.
    int execute(const QString& statement, const QList<std::pair<QString, QVariant>>& values);

private:
    bool ado_;
    TADOConnection adoConnection_;
    TADOQuery adoQuery_;
    TSQLConnection sqlConnection_;
    TSQLQuery sqlQuery_;
};
