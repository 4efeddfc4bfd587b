// The bounds on database waits as each backend's session carries them: a
// server that takes the connection and never answers fails the connect
// within its bound, through every driver a gateway reaches a server with;
// each session carries the lock-wait and statement bounds that its driver
// takes, unless the operator's connection string, or the data source it
// names, sets that key itself.
#include "core/Exceptions.h"
#include "core/db/DatabaseSession.h"
#include "core/db/DatabaseTarget.h"
#include "core/db/DatabaseTimeouts.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/QueueDatabase.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/TestEnvironment.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/data/ADOQuery.h"
#include "vcl/data/SQLConnection.h"
#include "vcl/data/SQLQuery.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using core::DatabaseTimeouts;
using testkit::holdSqliteLock;
using testkit::ScopedDatabaseTimeouts;
using testkit::ScopedEnvironment;
using testkit::ScratchDatabase;
using testkit::ScratchSqliteFile;
using testkit::ServerLogin;
using testkit::SilentListener;

namespace {

// What the tests give the layer instead of half a minute; all different, so
// that a value read back tells which bound it is.
const DatabaseTimeouts testBounds{3s, 9s, 7s};

// Slack for a loaded machine: far less than the waits without a bound, which
// last until the listener or the lock holder lets go (30 s).
constexpr auto slack = 5s;

struct ConnectCase {
    const char* name;
    // The ADO connection string, with %1 for the listener's port; empty: the
    // dbExpress connection of mysql-relay.
    const char* connectionString;
};

void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

class NeverAnsweringServer : public testing::TestWithParam<ConnectCase> {};

TEST_P(NeverAnsweringServer, FailsTheConnectWithinTheConnectBound) {
    ScopedDatabaseTimeouts bounds(testBounds);
    const SilentListener server(30s);
    QElapsedTimer clock;
    clock.start();
    QString failure;
    try {
        if (*GetParam().connectionString == 0) {
            TSQLConnection connection;
            connection.setDriverName(QStringLiteral("MySQL"));
            connection.params().setValue(QStringLiteral("HostName"),
                                         QStringLiteral("127.0.0.1:%1").arg(server.port()));
            connection.params().setValue(QStringLiteral("User_Name"), QStringLiteral("relay"));
            connection.open();
        } else {
            TADOConnection connection;
            connection.setConnectionString(
                QString::fromUtf8(GetParam().connectionString).arg(server.port()));
            connection.open();
        }
    } catch (const EDatabaseError& e) {
        failure = e.message();
    }
    const auto waited = std::chrono::milliseconds(clock.elapsed());
    EXPECT_FALSE(failure.isEmpty()) << "the connect went through";
    EXPECT_GE(waited, testBounds.connect - 500ms) << failure.toStdString();
    EXPECT_LE(waited, testBounds.connect + slack) << failure.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, NeverAnsweringServer,
    testing::Values(
        ConnectCase{"Qmysql", ""},
        ConnectCase{"MariaDbOdbc", "Provider=MSDASQL.1;Extended Properties=\"Driver={MariaDB "
                                   "Unicode};Server=127.0.0.1;Port=%1;UID=relay;PWD=x\""},
        ConnectCase{"MySqlProvider",
                    "Provider=MySQLProv;Location=127.0.0.1;Port=%1;Data Source=sms;User Id=relay"},
        ConnectCase{"PostgreSqlOdbc", "Provider=PostgreSQL OLE DB Provider;Data "
                                      "Source=127.0.0.1;Port=%1;Location=sms;User ID=relay"},
        // The operator's own libpq options: the gateway's connect_timeout is
        // merged into them.
        ConnectCase{"PostgreSqlOdbcOperatorsPqopt",
                    "Provider=MSDASQL.1;Extended Properties=\"Driver={PostgreSQL Unicode};"
                    "Server=127.0.0.1;Port=%1;Database=sms;UID=relay;pqopt={keepalives_idle=5}\""},
        ConnectCase{"SqlServerFreeTds",
                    "Provider=SQLOLEDB.1;Data Source=127.0.0.1,%1;Initial Catalog=sms;User ID=sa"}),
    [](const testing::TestParamInfo<ConnectCase>& c) { return std::string(c.param.name); });

// ---- the session's own bounds, and the operator's -------------------------------

enum class Reach {
    Embedded,
    SqliteOdbc,
    MariaDbOdbc,
    MariaDbDataSource,
    MariaDbQmysql,
    PostgreSqlOdbc
};

struct SessionCase {
    const char* name;
    Reach reach;
    // Keys the operator adds to the ODBC string (or to the data source).
    const char* operatorKeys;
    // A select giving one value in the column v.
    const char* probe;
    const char* expected;
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const mariaDbLockWaits =
    "SELECT CONCAT(@@session.lock_wait_timeout, '/', @@session.innodb_lock_wait_timeout) AS v";
const char* const sqliteBusyTimeout = "SELECT timeout AS v FROM pragma_busy_timeout";
const char* const postgreSqlTimeouts =
    "SELECT current_setting('statement_timeout') || '/' || current_setting('lock_timeout') AS v";

class SessionBounds : public testing::TestWithParam<SessionCase> {
protected:
    // The value of the probe through a session of the layer.
    QString probe() {
        const SessionCase& c = GetParam();
        const QString keys = QString::fromUtf8(c.operatorKeys);
        if (c.reach == Reach::MariaDbQmysql) {
            TSQLConnection connection;
            connection.setDriverName(QStringLiteral("MySQL"));
            vcl::NameValueList& params = connection.params();
            params.setValue(QStringLiteral("HostName"),
                            QStringLiteral("127.0.0.1:%1").arg(server().login().port));
            params.setValue(QStringLiteral("Database"), server().name());
            params.setValue(QStringLiteral("User_Name"), server().login().user);
            params.setValue(QStringLiteral("Password"), server().login().password);
            TSQLQuery query(&connection);
            query.setSqlText(QString::fromUtf8(c.probe));
            query.open();
            return query.fieldByName(u"v").asString();
        }
        TADOConnection connection;
        connection.setConnectionString(adoConnectionString(keys));
        TADOQuery query(&connection);
        query.setSqlText(QString::fromUtf8(c.probe));
        query.open();
        return query.fieldByName(u"v").asString();
    }

private:
    ScratchDatabase& server() {
        if (!server_)
            server_ = std::make_unique<ScratchDatabase>(GetParam().reach == Reach::PostgreSqlOdbc
                                                            ? ScratchDatabase::Server::PostgreSql
                                                            : ScratchDatabase::Server::MariaDb);
        return *server_;
    }

    QString adoConnectionString(const QString& keys) {
        switch (GetParam().reach) {
        case Reach::Embedded:
            return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1")
                .arg(file_.path());
        case Reach::SqliteOdbc:
            return QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"Driver={SQLite3};"
                                  "Database=%1%2\"")
                .arg(file_.path(), keys);
        case Reach::MariaDbOdbc:
        case Reach::PostgreSqlOdbc:
            return QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"%1%2\"")
                .arg(server().odbcText(), keys);
        case Reach::MariaDbDataSource:
            return QStringLiteral("Provider=MSDASQL.1;Data Source=%1").arg(writeDataSource(keys));
        case Reach::MariaDbQmysql:
            break;
        }
        throw std::logic_error("no ADO connection string");
    }

    // A data source in an odbc.ini of the test's own, with the keys given.
    QString writeDataSource(const QString& keys) {
        const ServerLogin& login = server().login();
        QFile ini(odbcIniFolder_.filePath(QStringLiteral("odbc.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write odbc.ini");
        QString section =
            QStringLiteral("[relay-queue]\nDriver=MariaDB Unicode\nServer=%1\nPort=%2\n"
                           "Database=%3\nUID=%4\nPWD=%5\n")
                .arg(login.host)
                .arg(login.port)
                .arg(server().name(), login.user, login.password);
        for (const QString& pair : keys.split(u';', Qt::SkipEmptyParts))
            section += pair + u'\n';
        ini.write(section.toUtf8());
        ini.close();
        odbcIni_ =
            std::make_unique<ScopedEnvironment>("ODBCINI", QFile::encodeName(ini.fileName()));
        return QStringLiteral("relay-queue");
    }

    ScopedDatabaseTimeouts bounds_{testBounds};
    ScratchSqliteFile file_;
    std::unique_ptr<ScratchDatabase> server_;
    QTemporaryDir odbcIniFolder_;
    std::unique_ptr<ScopedEnvironment> odbcIni_;
};

TEST_P(SessionBounds, AreTheLayersUnlessTheOperatorWroteTheKey) {
    EXPECT_EQ(probe(), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, SessionBounds,
    testing::Values(
        SessionCase{"EmbeddedBusyTimeout", Reach::Embedded, "", sqliteBusyTimeout, "7000"},
        SessionCase{"QmysqlLockWaits", Reach::MariaDbQmysql, "", mariaDbLockWaits, "7/7"},
        SessionCase{"MariaDbOdbcLockWaits", Reach::MariaDbOdbc, "", mariaDbLockWaits, "7/7"},
        // The operator's INITSTMT runs as written, and the layer's lock waits
        // that it does not set hold as well: the metadata lock wait is the
        // operator's, the row lock wait the layer's.
        SessionCase{"MariaDbOdbcOperatorsInitStatement", Reach::MariaDbOdbc,
                    ";INITSTMT=SET SESSION lock_wait_timeout=3", mariaDbLockWaits, "3/7"},
        SessionCase{"MariaDbDataSourceOperatorsInitStatement", Reach::MariaDbDataSource,
                    ";INITSTMT=SET SESSION lock_wait_timeout=3", mariaDbLockWaits, "3/7"},
        // One that sets something else leaves every bound to the layer.
        SessionCase{"MariaDbOdbcOperatorsOtherInitStatement", Reach::MariaDbOdbc,
                    ";INITSTMT=SET SESSION sql_mode='STRICT_ALL_TABLES'", mariaDbLockWaits, "7/7"},
        SessionCase{"MariaDbOdbcOperatorsLockWaits", Reach::MariaDbOdbc,
                    ";INITSTMT={SET @@session.innodb_lock_wait_timeout=4, lock_wait_timeout=5}",
                    mariaDbLockWaits, "5/4"},
        SessionCase{"PostgreSqlOdbcTimeouts", Reach::PostgreSqlOdbc, "", postgreSqlTimeouts,
                    "9s/7s"},
        SessionCase{"PostgreSqlOdbcOperatorsConnSettings", Reach::PostgreSqlOdbc,
                    ";ConnSettings={SET lock_timeout=1234}", postgreSqlTimeouts, "9s/1234ms"},
        SessionCase{"PostgreSqlOdbcOperatorsConnSettingsOfItsOwn", Reach::PostgreSqlOdbc,
                    ";ConnSettings={SET search_path=public;}", postgreSqlTimeouts, "9s/7s"},
        // A server variable set through libpq's options counts as the
        // operator's too.
        SessionCase{"PostgreSqlOdbcOperatorsPqoptOptions", Reach::PostgreSqlOdbc,
                    ";pqopt={options='-c statement_timeout=5000'}", postgreSqlTimeouts, "5s/7s"}),
    [](const testing::TestParamInfo<SessionCase>& c) { return std::string(c.param.name); });

// The SQLite ODBC driver waits for a locked file in a busy handler of its
// own, which the pragma does not show: the wait itself does. Connecting to a
// file held exclusively waits once, and the read once more: twice the
// driver's Timeout, which the layer makes half the lock wait.
TEST(SessionBounds, TheSqliteOdbcDriverWaitsForALockedFileAsLongAsItsBusyTimeout) {
    ScopedDatabaseTimeouts bounds({3s, 9s, 2s});
    const ScratchSqliteFile file;
    const struct {
        const char* operatorKeys;
        std::chrono::milliseconds wait;
    } cases[] = {{"", 2s}, {";Timeout=2500", 2 * 2500ms}};
    const auto lock = holdSqliteLock(file.path(), {QStringLiteral("BEGIN EXCLUSIVE")}, 30s);
    for (const auto& c : cases) {
        TADOConnection connection;
        connection.setConnectionString(
            QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"Driver={SQLite3};"
                           "Database=%1%2\"")
                .arg(file.path(), QString::fromUtf8(c.operatorKeys)));
        TADOQuery query(&connection);
        query.setSqlText(QStringLiteral("SELECT count(*) AS v FROM sqlite_master"));
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(
            {
                connection.open();
                query.open();
            },
            EDatabaseError)
            << c.operatorKeys;
        const auto waited = std::chrono::milliseconds(clock.elapsed());
        EXPECT_GE(waited, c.wait - 500ms) << c.operatorKeys;
        EXPECT_LE(waited, c.wait + slack) << c.operatorKeys;
    }
}

// A read time-out the operator wrote is the one the driver keeps.
TEST(SessionBounds, AnOperatorsReadTimeoutEndsAStatementThatTakesLonger) {
    ScopedDatabaseTimeouts bounds(testBounds);
    ScratchDatabase server(ScratchDatabase::Server::MariaDb);
    TADOConnection connection;
    connection.setConnectionString(
        QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"%1;READ_TIMEOUT=1\"")
            .arg(server.odbcText()));
    TADOQuery query(&connection);
    query.setSqlText(QStringLiteral("SELECT SLEEP(5) AS v"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(query.open(), EDatabaseError);
    EXPECT_LT(std::chrono::milliseconds(clock.elapsed()), 1s + slack / 2);
}

// ---- a statement that loses to another session ---------------------------------

enum class Rival {
    HoldsTheRow,    // another session's transaction has the row locked
    LosesTheUpdate, // the database picks the statement as a deadlock's loser
    RefusesUpdates, // an error that is no lock conflict
};

struct ConflictCase {
    const char* name;
    testkit::Backend backend;
    Rival rival;
    std::optional<EDatabaseLockConflict::Kind> expected; // none: a plain EDatabaseError
};

void PrintTo(const ConflictCase& c, std::ostream* os) {
    *os << c.name;
}

class LockConflict : public testing::TestWithParam<ConflictCase> {};

// The kind of failure is told by the database's own error number or
// SQLSTATE through each driver, not by the message's text.
TEST_P(LockConflict, IsToldApartFromOtherFailuresByTheDatabasesErrorCode) {
    const ConflictCase& c = GetParam();
    ScopedDatabaseTimeouts bounds({3s, 9s, 1s});
    testkit::QueueDatabase queue(c.backend);
    queue.insert({});
    const bool file =
        c.backend == testkit::Backend::Embedded || c.backend == testkit::Backend::SqliteOdbc;
    std::unique_ptr<testkit::BoundedHold> hold;
    if (c.rival == Rival::HoldsTheRow)
        hold = queue.holdLock(file ? QStringList{QStringLiteral("BEGIN IMMEDIATE")}
                                   : QStringList{QStringLiteral("BEGIN"),
                                                 QStringLiteral("UPDATE sendlist SET msg = msg "
                                                                "WHERE id = 1")},
                              30s);
    else if (c.rival == Rival::LosesTheUpdate)
        queue.loseUpdatesOf(1, true);
    else
        queue.refuseUpdates(true);

    std::unique_ptr<core::DatabaseSession> session;
    if (c.backend == testkit::Backend::MariaDbQmysql) {
        const ServerLogin& login = queue.server().login();
        session = core::DatabaseSession::openMySql(
            {login.host, login.port, {}, login.user, login.password, queue.server().name()},
            QStringLiteral("the test's server"));
    } else {
        session = core::DatabaseSession::open(
            core::resolveConnectionString(queue.connectionString(), QString()));
    }
    try {
        session->execute(QStringLiteral("update sendlist set vtag=1 where id=1 and vtag<>1"), {});
        ADD_FAILURE() << "the update went through";
    } catch (const EDatabaseLockConflict& conflict) {
        ASSERT_TRUE(c.expected) << conflict.message().toStdString();
        EXPECT_EQ(conflict.kind(), *c.expected) << conflict.message().toStdString();
    } catch (const EDatabaseError& failure) {
        EXPECT_FALSE(c.expected) << failure.message().toStdString();
    }
    hold.reset();
    EXPECT_EQ(queue.column(1, QStringLiteral("vtag")).toInt(), 0) << "nothing was carried out";
}

using Kind = EDatabaseLockConflict::Kind;
using testkit::Backend;
INSTANTIATE_TEST_SUITE_P(
    Backends, LockConflict,
    testing::Values(
        ConflictCase{"EmbeddedFileLocked", Backend::Embedded, Rival::HoldsTheRow, Kind::WaitRanOut},
        ConflictCase{"EmbeddedRefused", Backend::Embedded, Rival::RefusesUpdates, std::nullopt},
        ConflictCase{"SqliteOdbcFileLocked", Backend::SqliteOdbc, Rival::HoldsTheRow,
                     Kind::WaitRanOut},
        ConflictCase{"MariaDbOdbcRowLocked", Backend::MariaDbOdbc, Rival::HoldsTheRow,
                     Kind::WaitRanOut},
        ConflictCase{"MariaDbOdbcCertificationConflict", Backend::MariaDbOdbc,
                     Rival::LosesTheUpdate, Kind::Lost},
        ConflictCase{"MariaDbOdbcRefused", Backend::MariaDbOdbc, Rival::RefusesUpdates,
                     std::nullopt},
        ConflictCase{"QmysqlRowLocked", Backend::MariaDbQmysql, Rival::HoldsTheRow,
                     Kind::WaitRanOut},
        ConflictCase{"QmysqlDeadlock", Backend::MariaDbQmysql, Rival::LosesTheUpdate, Kind::Lost},
        ConflictCase{"PostgreSqlOdbcRowLocked", Backend::PostgreSqlOdbc, Rival::HoldsTheRow,
                     Kind::WaitRanOut},
        ConflictCase{"PostgreSqlOdbcDeadlock", Backend::PostgreSqlOdbc, Rival::LosesTheUpdate,
                     Kind::Lost},
        ConflictCase{"PostgreSqlOdbcRefused", Backend::PostgreSqlOdbc, Rival::RefusesUpdates,
                     std::nullopt}),
    [](const testing::TestParamInfo<ConflictCase>& c) { return std::string(c.param.name); });

} // namespace
