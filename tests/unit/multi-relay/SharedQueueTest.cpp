// multi-relay's shared mode: several send cycles, each on a connection of its
// own and on a thread of its own as separate gateways run them, drain one
// queue on every backend the program reaches, against the stub SMS service.
#include "programs/multi-relay/SharedQueue.h"
#include "core/Exceptions.h"
#include "core/text/Clock.h"
#include "programs/multi-relay/SendCycle.h"
#include "protocol/QueueStatements.h"
#include "settings/GatewaySettings.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/data/ADOQuery.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString advice = u"请检查数据库设置和连接网络!"_s;

struct BackendCase {
    const char* name;
    testkit::Backend backend;
    bool foundRows; // MariaDB's ODBC driver told to report matched rather than changed rows
};

void PrintTo(const BackendCase& c, std::ostream* os) {
    *os << c.name;
}

class SharedQueue : public testing::TestWithParam<BackendCase> {
protected:
    SharedQueue() { stub.respondWith(200, "0,1"); }

    // The queue's connection string; for MariaDB with found rows, with the
    // driver's option for them (OPTION=2) in its ODBC part.
    QString connectionString() const {
        QString text = queue.connectionString();
        if (GetParam().foundRows)
            text.insert(text.lastIndexOf(u'"'), u";OPTION=2"_s);
        return text;
    }

    // The embedded database stands in for an Access file; the ODBC
    // databases take the statement with the gateway's clock in it.
    QString dbtype() const {
        return GetParam().backend == testkit::Backend::Embedded ? u"access"_s : u"mysql"_s;
    }

    multirelay::SendCycleContext context() const {
        return {{dbtype(), connectionString(), u"1"_s, stub.baseUrl() + u"/gw/"_s},
                connectionString(),
                true,
                folder.path()};
    }

    // One gateway's cycles, its lines to `log`.
    static std::unique_ptr<protocol::GatewayCycles> gateway(const protocol::LogSink& log) {
        static const std::atomic<bool> running{false};
        return std::make_unique<protocol::GatewayCycles>(multirelay::multiRelayPipeline(&running),
                                                         &protocol::multiRelayLogLines, log,
                                                         [](const QString&, protocol::NoteKind) {});
    }

    testkit::TemporarySettingsFolder folder;
    testkit::FixedClock clock{QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51))};
    testkit::QueueDatabase queue{GetParam().backend, {folder.path(), u"db.mdb"_s}};
    testkit::StubSmsService stub;
};

TEST_P(SharedQueue, ThreeGatewaysSendEveryRowExactlyOnce) {
    constexpr int rows = 300;
    queue.insertDue(rows);
    std::mutex linesMutex;
    QStringList lines;
    const auto log = [&](const QString& line) {
        const std::lock_guard lock(linesMutex);
        lines << line;
    };
    std::atomic<bool> drained{false};
    std::vector<std::thread> gateways;
    for (int i = 0; i < 3; ++i)
        gateways.emplace_back([&, cycle = context()] {
            const auto cycles = gateway(log);
            while (!drained) {
                runSendCycle(cycle, *cycles);
                QThread::msleep(1);
            }
        });
    QElapsedTimer waited;
    waited.start();
    while (queue.scalar(u"select count(*) from sendlist where vtag<>1"_s).toInt() > 0 &&
           waited.elapsed() < 90000)
        QThread::msleep(50);
    // The last answers are written after their rows were marked.
    while (queue.scalar(u"select count(*) from sendlist where sendvtag<>'0,1'"_s).toInt() > 0 &&
           waited.elapsed() < 90000)
        QThread::msleep(50);
    drained = true;
    for (auto& gateway : gateways)
        gateway.join();

    const std::map<int, int> counts = testkit::requestsPerRow(stub);
    EXPECT_EQ(counts.size(), std::size_t{rows}) << "every row sent";
    for (const auto& [id, sent] : counts)
        EXPECT_EQ(sent, 1) << "row " << id;
    EXPECT_EQ(queue.scalar(u"select count(*) from sendlist where vtag=1 and sendvtag='0,1'"_s),
              rows);
    EXPECT_FALSE(lines.contains(advice)) << "a row another gateway took is no failure:\n"
                                         << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"/返回状态:0,1"_s).size(), rows);
}

// The claim of rows that another gateway took after this one's select:
// nothing changes, nothing is logged, and the next kept row is claimed.
TEST_P(SharedQueue, ARowTakenMeanwhileIsPassedOverSilently) {
    queue.insertDue(3);
    TADOConnection connection;
    connection.setConnectionString(connectionString());
    connection.setSettingsFolder(folder.path());
    TADOQuery dueRows(&connection);
    TADOQuery claim(&connection);
    dueRows.setRowsKept(multirelay::claimCandidates);
    dueRows.setSqlText(
        *protocol::queue::multiRelayDueRowStatement(dbtype(), core::currentDateTime()));
    dueRows.open();

    queue.execElsewhere(u"update sendlist set vtag=1 where id=1"_s);
    ASSERT_TRUE(multirelay::claimDueRow(dueRows, claim));
    EXPECT_EQ(dueRows.fieldByName(u"id").asInteger(), 2);
    EXPECT_EQ(queue.rows(u"select id, vtag from sendlist order by id"_s),
              (QStringList{u"1|1"_s, u"2|1"_s, u"3|0"_s}));

    queue.execElsewhere(u"update sendlist set vtag=1 where id=3"_s);
    dueRows.next();
    EXPECT_FALSE(multirelay::claimDueRow(dueRows, claim)) << "every kept row was taken";
    EXPECT_TRUE(dueRows.isEmpty());

    // What the driver counts for an update that finds a taken row and
    // changes nothing: the plain mark counts it wherever matched rows are
    // reported (all but MariaDB's driver without its found-rows option),
    // the claim never does.
    const bool changedRowsOnly =
        GetParam().backend == testkit::Backend::MariaDbOdbc && !GetParam().foundRows;
    claim.setSqlText(protocol::queue::multiRelayMarkStatement(1));
    EXPECT_EQ(claim.execSql(), changedRowsOnly ? 0 : 1);
    claim.setSqlText(protocol::queue::multiRelayClaimStatement(1));
    EXPECT_EQ(claim.execSql(), 0);
}

TEST_P(SharedQueue, AClaimThatFailsSendsNothing) {
    queue.insertDue(2);
    queue.refuseUpdates(true);
    QStringList lines;
    runSendCycle(context(), *gateway([&](const QString& line) { lines << line; }));
    EXPECT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.value(1), advice);
    EXPECT_EQ(stub.requestCount(), 0u);
    queue.refuseUpdates(false);
    EXPECT_EQ(queue.rows(u"select id, vtag from sendlist order by id"_s),
              (QStringList{u"1|0"_s, u"2|0"_s}));
}

// A session that holds the rows a cycle would claim: a claim waits for the
// lock as long as the lock wait, and the first wait that runs out is passed
// over like a lost race; the second in the same cycle is no race but a table
// held, and fails the cycle before every kept row has waited in turn.
TEST_P(SharedQueue, ASecondLockWaitThatRunsOutFailsTheCycle) {
    const testkit::ScopedDatabaseTimeouts bounds({3s, 9s, 1s});
    queue.insertDue(3);
    const bool file = GetParam().backend == testkit::Backend::Embedded ||
                      GetParam().backend == testkit::Backend::SqliteOdbc;
    const auto hold = queue.holdLock(
        file ? QStringList{u"BEGIN IMMEDIATE"_s}
             : QStringList{u"BEGIN"_s, u"UPDATE sendlist SET msg = msg WHERE id <= 2"_s},
        30s);
    QStringList lines;
    runSendCycle(context(), *gateway([&](const QString& line) { lines << line; }));
    EXPECT_EQ(lines.value(1), advice) << lines.join(u'\n').toStdString();
    EXPECT_EQ(stub.requestCount(), 0u);
    hold->release();
    EXPECT_EQ(queue.rows(u"select id, vtag from sendlist order by id"_s),
              (QStringList{u"1|0"_s, u"2|0"_s, u"3|0"_s}));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, SharedQueue,
    testing::Values(BackendCase{"Embedded", testkit::Backend::Embedded, false},
                    BackendCase{"SqliteOdbc", testkit::Backend::SqliteOdbc, false},
                    BackendCase{"MariaDbOdbc", testkit::Backend::MariaDbOdbc, false},
                    BackendCase{"MariaDbOdbcFoundRows", testkit::Backend::MariaDbOdbc, true},
                    BackendCase{"PostgreSqlOdbc", testkit::Backend::PostgreSqlOdbc, false}),
    [](const testing::TestParamInfo<BackendCase>& c) { return std::string(c.param.name); });

// On a server, another gateway's session can win a row's lock: the claim of
// row 1 loses a deadlock or certification conflict (as a Galera node answers
// a claim that another node committed first), or waits for row 1 until the
// lock wait runs out. Either way the row is left to the other session, the
// cycle sends the next row and fails nothing.
class SharedQueueOnServers : public SharedQueue {};

TEST_P(SharedQueueOnServers, AClaimLostToAnotherSessionIsPassedOverAndTheNextRowGoesOut) {
    const testkit::ScopedDatabaseTimeouts bounds({3s, 9s, 1s});
    queue.insertDue(2);
    for (const bool conflict : {true, false}) {
        SCOPED_TRACE(conflict ? "a conflict reported" : "a lock wait that runs out");
        queue.exec(u"update sendlist set vtag=0, sendvtag='as inserted'"_s);
        stub.clearRequests();
        std::unique_ptr<testkit::BoundedHold> hold;
        if (conflict)
            queue.loseUpdatesOf(1, true);
        else
            hold = queue.holdLock(
                {u"BEGIN"_s, u"UPDATE sendlist SET msg = msg WHERE id = 1 AND vtag = 0"_s}, 30s);
        QStringList lines;
        runSendCycle(context(), *gateway([&](const QString& line) { lines << line; }));
        hold.reset();
        if (conflict)
            queue.loseUpdatesOf(1, false);
        EXPECT_FALSE(lines.contains(advice)) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.filter(u"/返回状态:0,1"_s).size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_EQ(testkit::requestsPerRow(stub), (std::map<int, int>{{2, 1}}));
        EXPECT_EQ(queue.rows(u"select id, vtag, sendvtag from sendlist order by id"_s),
                  (QStringList{u"1|0|as inserted"_s, u"2|1|0,1"_s}));
    }
}

// On the MariaDB table partitioned by vtag, a gateway's answer to the row it
// claimed is found by a key that is not the whole primary key (id, vtag):
// at the server's default isolation (repeatable read) the search also locks
// the gap after the last taken row, and holds up another gateway's claim,
// which moves its row into that partition (on a Galera cluster the claim,
// replicated, aborts the answer instead). At read committed, which the
// layer sets for a shared queue's sessions, the answer locks its row alone
// and the claim goes through while the answer's transaction is open.
TEST(SharedQueueOnMariaDb, AnAnswerHoldsNoOtherGatewaysClaimUpAtReadCommitted) {
    const testkit::ScopedDatabaseTimeouts bounds({3s, 9s, 1s});
    testkit::QueueDatabase queue(testkit::Backend::MariaDbOdbc);
    for (int id = 1; id <= 3; ++id) {
        testkit::QueueRow row;
        row.id = id;
        row.vtag = id == 1 ? 1 : 0;
        queue.insert(row);
    }
    using Level = TADOConnection::IsolationLevel;
    const auto session = [&](Level level) {
        auto connection = std::make_unique<TADOConnection>();
        connection->setConnectionString(queue.connectionString());
        connection->setIsolationLevel(level);
        return connection;
    };
    for (const Level level : {Level::DatabaseDefault, Level::ReadCommitted}) {
        const bool readCommitted = level == Level::ReadCommitted;
        SCOPED_TRACE(readCommitted ? "read committed" : "the server's default");
        const auto claiming = session(level);
        TADOQuery probe(claiming.get());
        probe.setSqlText(u"select @@tx_isolation as v"_s);
        probe.open();
        EXPECT_EQ(probe.fieldByName(u"v").asString(),
                  readCommitted ? u"READ-COMMITTED"_s : u"REPEATABLE-READ"_s);
        probe.close();

        queue.exec(u"update sendlist set vtag = 0 where id = 2"_s);
        const auto answer = queue.holdLock(
            {readCommitted ? u"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"_s
                           : u"SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"_s,
             u"BEGIN"_s,
             QString(protocol::queue::multiRelayAnswerStatement())
                 .replace(u":sendvtag"_s, u"'0,1'"_s)
                 .replace(u":id"_s, u"1"_s)},
            30s);
        TADOQuery claim(claiming.get());
        claim.setSqlText(protocol::queue::multiRelayClaimStatement(2));
        if (readCommitted)
            EXPECT_EQ(claim.execSql(), 1);
        else
            EXPECT_THROW(claim.execSql(), EDatabaseLockConflict);
        answer->release();
        // The server ends the answer's transaction once it sees the hold's
        // connection close.
        QElapsedTimer waited;
        waited.start();
        while (queue.scalar(u"select count(*) from information_schema.innodb_trx t join "
                            u"information_schema.processlist p on p.id = t.trx_mysql_thread_id "
                            u"where p.db = database()"_s)
                       .toInt() > 0 &&
               waited.elapsed() < 30000)
            QThread::msleep(20);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SharedQueueOnServers,
    testing::Values(BackendCase{"MariaDbOdbc", testkit::Backend::MariaDbOdbc, false},
                    BackendCase{"MariaDbOdbcFoundRows", testkit::Backend::MariaDbOdbc, true},
                    BackendCase{"PostgreSqlOdbc", testkit::Backend::PostgreSqlOdbc, false}),
    [](const testing::TestParamInfo<BackendCase>& c) { return std::string(c.param.name); });

TEST(SharedQueueSetting, OnlyOneTurnsItOnAndAnythingButZeroOrOneIsRefused) {
    for (const char* off : {"", "0", " 0 "})
        EXPECT_FALSE(settings::sharedQueueEnabled(QString::fromLatin1(off))) << off;
    for (const char* on : {"1", " 1 "})
        EXPECT_TRUE(settings::sharedQueueEnabled(QString::fromLatin1(on))) << on;
    for (const char* wrong : {"yes", "2", "true", "01"}) {
        try {
            settings::sharedQueueEnabled(QString::fromLatin1(wrong));
            ADD_FAILURE() << wrong << " was taken";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.message(), u"'%1' is not a valid value of shared_queue (0 or 1)"_s.arg(
                                           QString::fromLatin1(wrong)));
        }
    }
}

// Shared mode starts only where the driver tells how many rows the claim
// changed; the check reads the connection string and connects nowhere.
TEST(SharedQueueSetting, StartsOnlyWithDriversThatReportChangedRows) {
    const testkit::TemporarySettingsFolder folder;
    for (const char* accepted :
         {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb",
          "Provider=MSDASQL.1;Extended Properties=\"Driver={MariaDB Unicode};Server=127.0.0.1\"",
          "Provider=MSDASQL.1;Extended Properties=\"Driver={PostgreSQL Unicode};Server=x\"",
          "Provider=SQLOLEDB;Data Source=127.0.0.1;Initial Catalog=sms",
          "Provider=MSDASQL.1;Extended Properties=\"Driver={SQLite3};Database=/tmp/q.db\""})
        EXPECT_NO_THROW(
            multirelay::requireChangedRowCounts(QString::fromLatin1(accepted), folder.path()))
            << accepted;
    try {
        multirelay::requireChangedRowCounts(
            u"Provider=MSDASQL.1;Extended Properties=\"Driver=/opt/other/libother.so;UID=a\""_s,
            folder.path());
        ADD_FAILURE() << "an unknown driver was taken";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.message().startsWith(
            u"shared_queue=1 and workers above 1 cannot be used with "_s))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(u"not known to report how many rows an update "
                                             u"changed"_s))
            << error.message().toStdString();
    }
}

} // namespace
