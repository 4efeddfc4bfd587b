// mysql-relay with a HostName other than "localhost": the connection goes
// over TCP to port 3306 of that host. The server is one of the test's own on
// 127.0.0.1:3306, which only this test may use at a time; no socket is the
// default one, so nothing reaches it but over TCP.
#include "testkit/ErrorBoxes.h"
#include "testkit/PrivateMariaDb.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"
#include "vcl/forms/LogMemo.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(MySqlTcpPort, HostAddressIsReachedOverTcpOnPort3306) {
    testkit::ScopedEnvironment noSocket("MYSQL_UNIX_PORT", "/nonexistent/mysqld.sock");
    testkit::PrivateMariaDb server(3306);
    server.createQueueDatabase();
    server.sql(u"INSERT INTO queue.sendlist (userid, pwd, mobno, msg, intime, vtag) "
               "VALUES ('acct', 'secret', '13800000000', 'hello', '2026-12-30 08:30:05', 0)"_s);
    const PrivateServerSetting setting(u"127.0.0.1"_s);
    MySqlRelayWindow form;
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form),
              QStringList{u"账号:acct/状态:0,1/2026-12-30 08:30:05/hello/13800000000"_s});
    EXPECT_EQ(server.sql(u"SELECT vtag FROM queue.sendlist"_s), u"1"_s);
    EXPECT_EQ(setting.errors.shown, QStringList());
}

} // namespace
