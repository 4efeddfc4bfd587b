#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

namespace core {

// The bounds on every wait for a database: making the connection, the reads
// and writes of each statement, and a wait for a lock that another session
// holds. A wait that runs into its bound is a failure like any other
// database failure: the cycle that ran into it fails, and the next one starts
// afresh. How each driver is told, and what an operator's connection string
// may set instead, is in DatabaseTimeouts.cpp.
//
// The lock wait is shorter than a statement's bound, so that the server gives
// up a lock wait with an error before the gateway gives up on the server: the
// connection stays usable, and no statement is left waiting on the server
// that would still run once the lock is released.
struct DatabaseTimeouts {
    std::chrono::seconds connect{10};
    std::chrono::seconds statement{30};
    std::chrono::seconds lockWait{20};
};

// The bounds in force: the defaults above, or those a test set.
DatabaseTimeouts databaseTimeouts();
// Tests lower the bounds so that they wait seconds, not half a minute;
// nullopt restores the defaults.
void setDatabaseTimeoutsForTesting(std::optional<DatabaseTimeouts> timeouts);

// QMYSQL's connect options that bound the connect, each read and each write.
QString mySqlTimeoutOptions(const DatabaseTimeouts& timeouts);
// The statement that bounds a MariaDB session's lock waits: metadata locks
// (a table held by LOCK TABLES ... WRITE, ALTER TABLE) and row locks.
QString mariaDbLockWaitStatement(const DatabaseTimeouts& timeouts);

// The ODBC drivers the gateways reach, told apart by the driver library that
// a connection string leads to.
enum class OdbcDriver { MariaDb, PostgreSql, FreeTds, Sqlite, Oracle, Other };

// How one ODBC driver is bounded.
struct OdbcTimeoutSettings {
    // Keys of the driver's connection string; each is added only where the
    // operator's string (or the data source it names) does not have it, so
    // that what the operator wrote counts.
    QList<std::pair<QString, QString>> keys;
    // SQL_ATTR_LOGIN_TIMEOUT, set before connecting.
    bool loginTimeout = false;
    // SQL_ATTR_QUERY_TIMEOUT, set on the open connection for its statements.
    bool queryTimeout = false;
};
OdbcTimeoutSettings odbcTimeoutSettings(OdbcDriver driver, const DatabaseTimeouts& timeouts);

// The embedded database file's wait for a lock another connection holds.
std::chrono::milliseconds sqliteBusyTimeout(const DatabaseTimeouts& timeouts);

} // namespace core
