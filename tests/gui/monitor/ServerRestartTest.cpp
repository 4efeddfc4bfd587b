// mysql-relay against a server that stops and starts again while the window
// runs: every cycle while it is down logs the failure line and leaves the
// queue as it was; once it is back the next cycle goes on as if nothing had
// happened. The server is one of the test's own, reached as the program
// reaches a local server: HostName "localhost" and the default socket, which
// MYSQL_UNIX_PORT names.
#include "programs/monitor/MySqlEdition.h"
#include "testkit/ErrorBoxes.h"
#include "testkit/PrivateMariaDb.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"
#include "vcl/forms/LogMemo.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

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

    const PrivateServerSetting setting(u"localhost"_s);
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

} // namespace
