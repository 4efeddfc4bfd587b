// mysql-relay against a server that stops and starts again while the window
// runs, or freezes (SIGSTOP) and thaws: every cycle while it is down or
// frozen logs the failure line, a frozen one within the bounds on database
// waits, and leaves the queue as it was; once it is back the next cycle goes
// on as if nothing had happened. The server is one of the test's own,
// reached as the program reaches a local server: HostName "localhost" and
// the default socket, which MYSQL_UNIX_PORT names.
#include "programs/monitor/MySqlEdition.h"
#include "testkit/PrivateMariaDb.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString failureLine = u"请检查网络和数据库连接!"_s;

TEST(MySqlServerRestart, CyclesFailWhileTheServerIsDownAndGoOnOnceItIsBack) {
    testkit::PrivateMariaDb server;
    testkit::ScopedEnvironment socket("MYSQL_UNIX_PORT", server.socketPath().toUtf8());
    server.createQueueDatabase();
    const auto insert = [&](const QString& account) {
        server.sql(
            u"INSERT INTO queue.sendlist (userid, pwd, mobno, msg, intime, vtag) "
            "VALUES ('%1', 'secret', '13800000000', 'hello', '2026-12-30 08:30:05', 0)"_s.arg(
                account));
    };
    const auto taken = [&] {
        return server.sql(u"SELECT GROUP_CONCAT(userid ORDER BY userid) FROM queue.sendlist "
                          "WHERE vtag = 1"_s);
    };
    insert(u"before"_s);

    PrivateServerSetting setting(u"localhost"_s);
    MySqlRelayWindow form;
    showWindow(form); // starts monitoring
    const monitor::MySqlPollCycle& cycle = dynamic_cast<monitor::MySqlPollCycle&>(form.pollCycle());
    const auto line = [](const QString& account) {
        return u"账号:%1/状态:0,1/2026-12-30 08:30:05/hello/13800000000"_s.arg(account);
    };

    form.Timer1Timer();
    EXPECT_EQ(taken(), u"before"_s);
    insert(u"during"_s);

    server.stop();
    form.Timer1Timer();
    form.Timer1Timer();
    EXPECT_FALSE(cycle.SQLConnection1.connected());
    EXPECT_FALSE(cycle.SQLQuery1.active());
    EXPECT_TRUE(form.Timer1()->isActive());
    EXPECT_EQ(setting.stub.requests().size(), 1u);

    server.start();
    EXPECT_EQ(taken(), u"before"_s); // the row stayed due while the server was down
    form.Timer1Timer();
    EXPECT_EQ(taken(), u"before,during"_s);
    EXPECT_FALSE(cycle.SQLConnection1.connected());

    const QStringList lines = memoLines(form);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.mid(2),
              (QStringList{line(u"before"_s), failureLine, failureLine, line(u"during"_s)}));
    EXPECT_EQ(setting.errors.shown, QStringList());
}

// The server is killed while the request is under way: the update after it
// fails, and the row, which stays due, is not sent again. Once the server is
// back, the next tick runs the update with the answer the service gave.
TEST(MySqlServerRestart, AnUpdateThatFailsBecauseTheServerWentAwayIsRunOnceItIsBack) {
    testkit::PrivateMariaDb server;
    testkit::ScopedEnvironment socket("MYSQL_UNIX_PORT", server.socketPath().toUtf8());
    server.createQueueDatabase();
    server.sql(u"INSERT INTO queue.sendlist (userid, pwd, mobno, msg, intime, vtag) "
               "VALUES ('acct', 'secret', '13800000000', 'hello', '2026-12-30 08:30:05', 0)"_s);
    const auto row = [&] { return server.sql(u"SELECT vtag, sendvtag FROM queue.sendlist"_s); };

    PrivateServerSetting setting(u"localhost"_s);
    const qint64 serverProcess = server.processId();
    setting.stub.setResponder([&](const httplib::Request&, httplib::Response& response) {
        testkit::endProcess(serverProcess, SIGKILL);
        response.set_content("0,20261230", "text/plain");
    });
    MySqlRelayWindow form;
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form),
              (QStringList{u"账号:acct/状态:0,20261230/2026-12-30 08:30:05/hello/13800000000"_s,
                           failureLine}));
    server.stop();
    form.Timer1Timer(); // still down
    EXPECT_EQ(memoLines(form).size(), 3);
    server.start();
    EXPECT_EQ(row(), u"0\tNULL"_s) << "the update ran while the server went away";
    form.Timer1Timer(); // the update, with no request
    form.Timer1Timer(); // nothing due
    EXPECT_EQ(setting.stub.requests().size(), 1u);
    EXPECT_EQ(memoLines(form).size(), 3) << "a second send line";
    EXPECT_EQ(row(), u"1\t0,20261230"_s);
    EXPECT_EQ(setting.errors.shown, QStringList());
}

// Far shorter than a freeze, which lasts 30 s: a tick that waited for the
// thaw would take that long.
const core::DatabaseTimeouts testBounds{2s, 4s, 2s};
constexpr auto slack = 5s;

class MySqlFrozenServer : public testing::Test {
protected:
    MySqlFrozenServer() {
        server.createQueueDatabase();
        server.sql(u"INSERT INTO queue.sendlist (userid, pwd, mobno, msg, intime, vtag) "
                   "VALUES ('acct', 'secret', '13800000000', 'hello', '2026-12-30 08:30:05', 0)"_s);
    }

    // How long one tick takes.
    std::chrono::milliseconds tick(monitor::TForm1& form) {
        QElapsedTimer clock;
        clock.start();
        form.Timer1Timer();
        return std::chrono::milliseconds(clock.elapsed());
    }

    QString row() { return server.sql(u"SELECT vtag, sendvtag FROM queue.sendlist"_s); }

    const testkit::ScopedDatabaseTimeouts bounds{testBounds};
    testkit::PrivateMariaDb server;
    testkit::ScopedEnvironment socket{"MYSQL_UNIX_PORT", server.socketPath().toUtf8()};
    PrivateServerSetting setting{u"localhost"_s};
};

const QString sendLine = u"账号:acct/状态:0,1/2026-12-30 08:30:05/hello/13800000000"_s;

TEST_F(MySqlFrozenServer, FailsEachTickWithinTheConnectBoundAndAfterTheThawTheRowGoesOutOnce) {
    MySqlRelayWindow form;
    const auto frozen = server.freeze(30s);
    for (int i = 0; i < 2; ++i) {
        const auto waited = tick(form);
        EXPECT_GE(waited, testBounds.connect - 500ms);
        EXPECT_LE(waited, testBounds.connect + slack);
    }
    EXPECT_EQ(memoLines(form), (QStringList{failureLine, failureLine}));
    EXPECT_TRUE(setting.stub.requests().empty());

    frozen->release();
    EXPECT_EQ(row(), u"0\tNULL"_s); // nothing reached the table meanwhile
    form.Timer1Timer();
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), (QStringList{failureLine, failureLine, sendLine}));
    EXPECT_EQ(setting.stub.requests().size(), 1u);
    EXPECT_EQ(row(), u"1\t0,1"_s);
    EXPECT_EQ(setting.errors.shown, QStringList());
}

TEST_F(MySqlFrozenServer, FreezingDuringTheRequestFailsTheWriteBackWithinTheStatementBound) {
    std::unique_ptr<testkit::BoundedHold> frozen;
    setting.stub.setResponder([&](const httplib::Request&, httplib::Response& response) {
        if (!frozen)
            frozen = server.freeze(30s);
        response.set_content("0,1", "text/plain");
    });
    MySqlRelayWindow form;
    const auto waited = tick(form);
    EXPECT_LE(waited, testBounds.statement + slack);
    EXPECT_EQ(memoLines(form), (QStringList{sendLine, failureLine}));

    frozen->release();
    // The write-back never reached the server: the row stays due, and a later
    // tick writes the answer kept in memory, with no second request.
    form.Timer1Timer();
    EXPECT_EQ(row(), u"1\t0,1"_s);
    EXPECT_EQ(setting.stub.requests().size(), 1u);
    EXPECT_EQ(setting.errors.shown, QStringList());
}

} // namespace
