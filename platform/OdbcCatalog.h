#pragma once

#include <QSqlDatabase>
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
