#pragma once

#include "testkit/ScratchDatabases.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/data/ADOQuery.h"
#include "vcl/data/SQLConnection.h"
#include "vcl/data/SQLQuery.h"

#include <QString>
#include <memory>
#include <ostream>

// The backends the database layers are tested against: SQLite natively (the
// embedded database of the Jet provider) and through its ODBC driver,
// MariaDB through ODBC and through QMYSQL (the dbExpress layer), PostgreSQL
// through ODBC.
enum class Backend { SqliteNative, SqliteOdbc, MariaDbOdbc, PostgreSqlOdbc, MariaDbQmysql };

const char* backendName(Backend backend);
void PrintTo(Backend backend, std::ostream* os);

// A fresh database on one backend.
class BackendDatabase {
public:
    explicit BackendDatabase(Backend backend);

    Backend backend() const { return backend_; }
    bool usesAdo() const { return backend_ != Backend::MariaDbQmysql; }

    // Runs a statement through a connection of the test's own.
    void exec(const QString& statement);
    QVariant scalar(const QString& statement);
    QStringList rows(const QString& statement);
    // Creates sendlist from the DDL in schema/.
    void createSendlist();

    // Column types in this backend's dialect.
    QString dateTimeType() const;

    // The ADO connection string that reaches this database.
    QString adoConnectionString() const;
    // Gives a dbExpress connection the settings mysql-relay gives it, with
    // HostName "127.0.0.1:<port>".
    void configure(TSQLConnection& connection) const;

private:
    Backend backend_;
    std::unique_ptr<ScratchSqliteFile> file_;
    std::unique_ptr<ScratchDatabase> server_;
};

// A statement run through the backend's layer, as the gateways run their
// selects and write-backs: ADO for all but QMYSQL, dbExpress for QMYSQL.
class LayerSession {
public:
    explicit LayerSession(const BackendDatabase& database);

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
