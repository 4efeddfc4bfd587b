#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// What QODBC does not tell reliably, asked of the ODBC driver manager and of
// an open QODBC connection's own handle. QODBC 6.4 passes string lengths that
// include the terminating NUL, so the MariaDB driver finds no primary key
// through QSqlDatabase::primaryIndex(); these calls pass proper lengths.

// The driver names registered in odbcinst.ini.
QStringList registeredOdbcDrivers();

// SQL_DBMS_NAME of an open QODBC connection ("MariaDB", "PostgreSQL", "SQLite").
QString odbcDbmsName(const QSqlDatabase& db);

// The table's primary key columns in key order; empty when it has none.
// Raises EDatabaseError when the driver cannot be asked.
QStringList odbcPrimaryKey(const QSqlDatabase& db, const QString& schema, const QString& table);

// The SQLSTATE of the last failure of a QODBC query ("22001"), which QODBC
// leaves out of its errors; empty when the driver gives none.
QString odbcStatementState(const QSqlQuery& query);

// When the open QODBC connection goes through psqlODBC, makes its selects
// fetch rows through a cursor, a few at a time, instead of the whole result
// at once (the driver's UseDeclareFetch, set on the open connection). In
// autocommit mode the driver ends the cursor's transaction when the
// statement closes. Other drivers, and a psqlODBC without the setting, are
// left as they are.
void fetchPostgreSqlRowsOnDemand(const QSqlDatabase& db);
