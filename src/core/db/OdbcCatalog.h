#pragma once

#include "core/db/DatabaseTimeouts.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

class QSqlQuery;
class QSqlRecord;
namespace core {

class ConnectionString;

// What QODBC does not tell reliably, asked of the ODBC driver manager and of
// an open QODBC connection's own handle. QODBC 6.4 passes string lengths that
// include the terminating NUL, so the MariaDB driver finds no primary key
// through QSqlDatabase::primaryIndex(); these calls pass proper lengths.

// The driver names registered in odbcinst.ini.
QStringList registeredOdbcDrivers();

// The driver that an ODBC connection string leads to, before connecting: its
// Driver (a registered name or a library's path), else the Driver entry of
// its DSN in odbc.ini, told apart by the driver's library. A driver that
// cannot be found, or a file DSN, is Other.
OdbcDriver odbcDriverOf(const ConnectionString& odbc);

// The keys that the data source's section of odbc.ini sets; none for a name
// that is not a data source.
QStringList odbcDataSourceKeys(const QString& dataSource);
// The value that the data source's section of odbc.ini gives the key (one of
// odbcDataSourceKeys); empty when it gives none.
QString odbcDataSourceValue(const QString& dataSource, const QString& key);

// SQL_DBMS_NAME of an open QODBC connection ("MariaDB", "PostgreSQL", "SQLite").
QString odbcDbmsName(const QSqlDatabase& db);

// The table's primary key columns in key order; empty when it has none.
// Raises EDatabaseError when the driver cannot be asked.
QStringList odbcPrimaryKey(const QSqlDatabase& db, const QString& schema, const QString& table);

// The SQLSTATE of the last failure of a QODBC query ("22001"), which QODBC
// leaves out of its errors; empty when the driver gives none.
QString odbcStatementState(const QSqlQuery& query);

// Sets SQL_ATTR_QUERY_TIMEOUT on the open QODBC connection, the default of
// the statements made on it afterwards. A driver that does not take it is
// left as it is.
void setOdbcQueryTimeout(const QSqlDatabase& db, std::chrono::seconds timeout);

// Sets SQL_ATTR_TXN_ISOLATION to read committed on the open QODBC
// connection (the MariaDB driver sends the server the SET for it). Raises
// EDatabaseError when the driver refuses.
void setOdbcReadCommitted(const QSqlDatabase& db);

// When the open QODBC connection goes through psqlODBC, makes its selects
// fetch rows through a cursor, a few at a time, instead of the whole result
// at once (the driver's UseDeclareFetch, set on the open connection). In
// autocommit mode the driver ends the cursor's transaction when the
// statement closes. Other drivers, and a psqlODBC without the setting, are
// left as they are.
void fetchPostgreSqlRowsOnDemand(const QSqlDatabase& db);

// QODBC reads every text column as wide text, and the MariaDB ODBC driver
// cuts a wide text at its first NUL character; as bytes it gives the whole
// value. For the current row of an open QODBC select, once QODBC has read
// every column of it, reads the text columns again as bytes through the
// query's own statement handle and gives, by column index, each text whose
// bytes hold a NUL (decoded by textFromBytes), to be used instead of QODBC's.
// The driver gives a column again once another column has been read since;
// a column it does not give again is left out.
QHash<int, QString> odbcTextsHoldingNul(const QSqlQuery& query, const QSqlRecord& record);

} // namespace core
