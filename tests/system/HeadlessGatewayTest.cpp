// mysql-relay started as on a server without a screen: it runs on the
// offscreen platform by itself and writes every log line, with the date, to
// standard output, while it sends a due row from a database of the test's
// own to the stub SMS service.
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/MySqlRelayFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

TEST(HeadlessGateway, MySqlRelayRunsWithoutADisplayAndWritesItsLogToStandardOutput) {
    testkit::QueueRow due;
    due.intime = u"2020-01-01 10:00:00"_s;
    MySqlRelayFolder gateway(QStringLiteral(RELAY_MYSQL_RELAY_PROGRAM), due);
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");

    HeadlessProgram relay(gateway.program(), MySqlRelayFolder::environment(
                                                 QProcessEnvironment::systemEnvironment(), stub));
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"账号:acct/状态:100/2020-01-01 10:00:00/hello/"
                                             u"13800000000"_s),
                                  generousMs))
        << relay.transcript().toStdString();
    EXPECT_TRUE(relay.running());
    const QStringList lines = relay.outputLines();
    ASSERT_GE(lines.size(), 3) << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(uR"(启动成功  \d\d:\d\d:\d\d)"_s).match(lines.at(0)).hasMatch())
        << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(uR"(启动监控成功\.\.  \d\d:\d\d:\d\d)"_s).match(lines.at(1)).hasMatch())
        << relay.transcript().toStdString();
    EXPECT_TRUE(relay.errorOutput().contains(u"running without a window, on the offscreen "
                                             u"platform"_s))
        << relay.transcript().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return gateway.queue().scalar(u"SELECT vtag FROM sendlist"_s).toInt() == 1; },
        generousMs));
}

} // namespace
