// What each driver takes, as measured against the servers on loopback (a
// server stopped with SIGSTOP still has its connections acknowledged by the
// kernel there, so only the client's own time-outs end such a wait):
//
// - QMYSQL (MariaDB Connector/C): MYSQL_OPT_CONNECT_TIMEOUT bounds the TCP or
//   socket connect and the wait for the server's greeting; MYSQL_OPT_READ_
//   and _WRITE_TIMEOUT bound each read and write once and are not multiplied
//   by retries (2 s gave 2.00 s). A read that times out drops the connection,
//   but the server's session goes on waiting for its lock (the metadata lock
//   wait defaults to a day on Debian's server): the session's lock waits are
//   set shorter, so that the server answers with an error first.
// - MariaDB ODBC 3.1: the keys CONN_TIMEOUT, READ_TIMEOUT and WRITE_TIMEOUT
//   behave as the options above; INITSTMT runs a statement after connecting.
//   SQL_ATTR_LOGIN_TIMEOUT, SQL_ATTR_CONNECTION_TIMEOUT and
//   SQL_ATTR_QUERY_TIMEOUT are accepted and ignored.
// - psqlODBC 13: pqopt passes libpq's connect_timeout, and tcp_user_timeout,
//   which ends a wait on a network path that black-holes the connection (a
//   request that is never acknowledged); keepalives notice a peer that went
//   away while the gateway waited for an answer. ConnSettings runs
//   statements after connecting: statement_timeout and lock_timeout make the
//   server cancel a statement. libpq has no read time-out of its own: a
//   frozen server whose machine still acknowledges is not caught once a
//   statement is under way.
//   SQL_ATTR_LOGIN_TIMEOUT works too, but an operator's pqopt naming
//   connect_timeout is then refused, so it is not used.
// - FreeTDS 1.3 (measured against a listener that never answers; with no
//   SQL Server here, what follows the login is read from the driver's
//   code): SQL_ATTR_LOGIN_TIMEOUT bounds the login, but only with a fixed
//   TDS_Version: "auto" follows a timed-out login with a TDS 5.0 login (a
//   protocol SQL Server does not speak) that waits without a bound. The key
//   Timeout is the query time-out; on running into it the driver sends a
//   cancel and waits as long again for its acknowledgement before it drops
//   the connection, so a frozen server holds a statement for twice that.
// - SQLite ODBC 0.9998: the key Timeout is the busy time-out in
//   milliseconds (100 s when not given). A read waits for it once; a write
//   on a locked file waits twice (Timeout=1000 gave 2.05 s), and so does a
//   connect to a file held exclusively followed by a read. QSQLITE:
//   QSQLITE_BUSY_TIMEOUT, waited once.
// - Oracle's ODBC driver, and any other: the standard attributes
//   SQL_ATTR_LOGIN_TIMEOUT and SQL_ATTR_QUERY_TIMEOUT, which a driver that
//   does not take them refuses or ignores (Oracle's driver is not installed
//   here: not measured).
#include "core/db/DatabaseTimeouts.h"

#include <QRegularExpression>
#include <mutex>

using namespace Qt::StringLiterals;

namespace core {

namespace {

std::mutex timeoutsMutex;
std::optional<DatabaseTimeouts> timeoutsOverride;

QString number(std::chrono::seconds value) {
    return QString::number(value.count());
}

QString milliseconds(std::chrono::seconds value) {
    return QString::number(std::chrono::milliseconds(value).count());
}

} // namespace

DatabaseTimeouts databaseTimeouts() {
    std::lock_guard lock(timeoutsMutex);
    return timeoutsOverride.value_or(DatabaseTimeouts{});
}

void setDatabaseTimeoutsForTesting(std::optional<DatabaseTimeouts> timeouts) {
    std::lock_guard lock(timeoutsMutex);
    timeoutsOverride = timeouts;
}

QList<Setting> mySqlTimeoutSettings(const DatabaseTimeouts& timeouts) {
    return {{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT"), number(timeouts.connect)},
            {QStringLiteral("MYSQL_OPT_READ_TIMEOUT"), number(timeouts.statement)},
            {QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT"), number(timeouts.statement)}};
}

QString mySqlTimeoutOptions(const DatabaseTimeouts& timeouts) {
    QStringList options;
    for (const auto& [name, value] : mySqlTimeoutSettings(timeouts))
        options << name + u'=' + value;
    return options.join(u';');
}

QList<Setting> mariaDbLockWaits(const DatabaseTimeouts& timeouts) {
    return {{QStringLiteral("lock_wait_timeout"), number(timeouts.lockWait)},
            {QStringLiteral("innodb_lock_wait_timeout"), number(timeouts.lockWait)}};
}

QString mariaDbLockWaitStatement(const DatabaseTimeouts& timeouts) {
    return settingsText(SettingsSyntax::MariaDbSet, mariaDbLockWaits(timeouts));
}

QString settingsText(SettingsSyntax syntax, const QList<Setting>& settings) {
    QStringList parts;
    for (const auto& [name, value] : settings)
        parts << (syntax == SettingsSyntax::Statements ? u"SET "_s : QString()) + name + u'=' +
                     value;
    switch (syntax) {
    case SettingsSyntax::MariaDbSet:
        return u"SET SESSION "_s + parts.join(u", "_s);
    case SettingsSyntax::Statements:
        return parts.join(u';');
    case SettingsSyntax::LibpqOptions:
        return parts.join(u' ');
    }
    return {};
}

QList<Setting> settingsLeftAlone(SettingsSyntax syntax, const QList<Setting>& ours,
                                 const QString& operators) {
    QStringList named;
    if (syntax == SettingsSyntax::LibpqOptions) {
        for (const Setting& option : libpqOptions(operators))
            named << option.name.toLower();
    }
    QList<Setting> left;
    for (const Setting& setting : ours) {
        const bool set = syntax == SettingsSyntax::LibpqOptions
                             ? named.contains(setting.name.toLower())
                             : operators.contains(QRegularExpression(
                                   u"\\b"_s + QRegularExpression::escape(setting.name) + u"\\b"_s,
                                   QRegularExpression::CaseInsensitiveOption));
        if (!set)
            left << setting;
    }
    return left;
}

// libpq's grammar: keyword, blanks, '=', blanks, then a value in single
// quotes (a backslash takes the next character as it is) or a run of
// characters up to a blank (the same).
QList<Setting> libpqOptions(const QString& options) {
    QList<Setting> pairs;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < options.size() && options.at(i).isSpace())
            ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= options.size())
            return pairs;
        Setting pair;
        while (i < options.size() && !options.at(i).isSpace() && options.at(i) != u'=')
            pair.name += options.at(i++);
        skipBlanks();
        if (pair.name.isEmpty() || i >= options.size() || options.at(i) != u'=')
            return pairs;
        ++i;
        skipBlanks();
        const bool quoted = i < options.size() && options.at(i) == u'\'';
        if (quoted)
            ++i;
        for (; i < options.size(); ++i) {
            const QChar c = options.at(i);
            if (quoted ? c == u'\'' : c.isSpace())
                break;
            if (c == u'\\' && i + 1 < options.size())
                ++i;
            pair.value += options.at(i);
        }
        if (quoted) {
            if (i >= options.size())
                return pairs;
            ++i;
        }
        pairs << pair;
    }
}

QList<std::pair<QString, QString>> OdbcTimeoutSettings::allKeys() const {
    QList<std::pair<QString, QString>> all = keys;
    for (const SettingsKey& list : settingsKeys)
        all.append({list.key, settingsText(list.syntax, list.settings)});
    return all;
}

OdbcTimeoutSettings odbcTimeoutSettings(OdbcDriver driver, const DatabaseTimeouts& timeouts) {
    OdbcTimeoutSettings settings;
    switch (driver) {
    case OdbcDriver::MariaDb:
        settings.keys = {{QStringLiteral("CONN_TIMEOUT"), number(timeouts.connect)},
                         {QStringLiteral("READ_TIMEOUT"), number(timeouts.statement)},
                         {QStringLiteral("WRITE_TIMEOUT"), number(timeouts.statement)}};
        settings.settingsKeys = {
            {QStringLiteral("INITSTMT"), SettingsSyntax::MariaDbSet, mariaDbLockWaits(timeouts)}};
        break;
    case OdbcDriver::PostgreSql: {
        // Keepalives after a third of the bound, then twice a third apart:
        // a peer that went away is noticed within the bound.
        const QString third = number(std::max(timeouts.statement / 3, std::chrono::seconds(1)));
        settings.settingsKeys = {
            {QStringLiteral("pqopt"),
             SettingsSyntax::LibpqOptions,
             {{QStringLiteral("connect_timeout"), number(timeouts.connect)},
              {QStringLiteral("keepalives"), QStringLiteral("1")},
              {QStringLiteral("keepalives_idle"), third},
              {QStringLiteral("keepalives_interval"), third},
              {QStringLiteral("keepalives_count"), QStringLiteral("2")},
              {QStringLiteral("tcp_user_timeout"), milliseconds(timeouts.statement)}}},
            {QStringLiteral("ConnSettings"),
             SettingsSyntax::Statements,
             {{QStringLiteral("statement_timeout"), milliseconds(timeouts.statement)},
              {QStringLiteral("lock_timeout"), milliseconds(timeouts.lockWait)}}}};
        break;
    }
    case OdbcDriver::FreeTds:
        // Half the bound, as a frozen server holds a statement twice as long.
        settings.keys = {{QStringLiteral("TDS_Version"), QStringLiteral("7.4")},
                         {QStringLiteral("Timeout"),
                          number(std::max(timeouts.statement / 2, std::chrono::seconds(1)))}};
        settings.loginTimeout = true;
        break;
    case OdbcDriver::Sqlite:
        // Half the lock wait, as a write waits twice.
        settings.keys = {
            {QStringLiteral("Timeout"), QString::number(sqliteBusyTimeout(timeouts).count() / 2)}};
        break;
    case OdbcDriver::Oracle:
    case OdbcDriver::Other:
        settings.loginTimeout = true;
        settings.queryTimeout = true;
        break;
    }
    return settings;
}

std::chrono::milliseconds sqliteBusyTimeout(const DatabaseTimeouts& timeouts) {
    return timeouts.lockWait;
}

} // namespace core
