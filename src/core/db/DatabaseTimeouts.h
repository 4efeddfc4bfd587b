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

// One of several settings that a key of a connection string carries: a
// session variable, or a libpq option.
struct Setting {
    QString name;
    QString value;
};

// How a key that carries several settings writes them.
enum class SettingsSyntax {
    MariaDbSet,   // one statement (MariaDB's INITSTMT): SET SESSION a=1, b=2
    Statements,   // statements (psqlODBC's ConnSettings): SET a=1;SET b=2
    LibpqOptions, // libpq's keyword list (psqlODBC's pqopt): a=1 b=2
};

QString settingsText(SettingsSyntax syntax, const QList<Setting>& settings);

// The variables that bound a MariaDB session's lock waits (the settings of
// mariaDbLockWaitStatement).
QList<Setting> mariaDbLockWaits(const DatabaseTimeouts& timeouts);
// QMYSQL's options that bound the connect, each read and each write (those
// of mySqlTimeoutOptions), in seconds.
QList<Setting> mySqlTimeoutSettings(const DatabaseTimeouts& timeouts);

// The settings among `ours` that the operator's own text leaves alone: for
// SQL, the variables it does not name anywhere (as a whole word, case
// aside); for libpq options, the keywords it does not set.
QList<Setting> settingsLeftAlone(SettingsSyntax syntax, const QList<Setting>& ours,
                                 const QString& operators);

// The keyword=value pairs of a libpq option list ("a=1 b = '2 3'"), in
// order; what follows a malformed pair is left out.
QList<Setting> libpqOptions(const QString& options);

// The ODBC drivers the gateways reach, told apart by the driver library that
// a connection string leads to.
enum class OdbcDriver { MariaDb, PostgreSql, FreeTds, Sqlite, Oracle, Other };

// How one ODBC driver is bounded.
struct OdbcTimeoutSettings {
    // Keys of the driver's connection string that hold one bound each; each
    // is added only where the operator's string (or the data source it
    // names) does not have it, so that what the operator wrote counts.
    QList<std::pair<QString, QString>> keys;
    // Keys that carry several settings (INITSTMT, pqopt, ConnSettings): where
    // the operator's string or data source has the key, the gateway's
    // settings that its value leaves alone are merged into it, so that the
    // operator's own settings count and the gateway's other bounds still
    // hold.
    struct SettingsKey {
        QString key;
        SettingsSyntax syntax;
        QList<Setting> settings;
    };
    QList<SettingsKey> settingsKeys;
    // SQL_ATTR_LOGIN_TIMEOUT, set before connecting.
    bool loginTimeout = false;
    // SQL_ATTR_QUERY_TIMEOUT, set on the open connection for its statements.
    bool queryTimeout = false;

    // Every key with the gateway's value, as for a string that has none.
    QList<std::pair<QString, QString>> allKeys() const;
};
OdbcTimeoutSettings odbcTimeoutSettings(OdbcDriver driver, const DatabaseTimeouts& timeouts);

// The embedded database file's wait for a lock another connection holds.
std::chrono::milliseconds sqliteBusyTimeout(const DatabaseTimeouts& timeouts);

} // namespace core
