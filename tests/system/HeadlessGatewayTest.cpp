// mysql-relay started as on a server without a screen: it runs on the
// offscreen platform by itself and writes every log line, with the date, to
// standard output, while it sends a due row from a database of the test's
// own to the stub SMS service.
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

TEST(HeadlessGateway, MySqlRelayRunsWithoutADisplayAndWritesItsLogToStandardOutput) {
    ScratchDatabase db(ScratchDatabase::Server::MariaDb);
    for (const QString& statement : ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        db.exec(statement);
    db.exec(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) "
            u"VALUES ('acct', 'secret', '13800000000', 'hello', '2020-01-01 10:00:00', 0)"_s);
    StubSmsService stub;
    stub.respondWith(200, "100");

    // The program and its settings file in a folder of their own.
    QTemporaryDir folder;
    const QString program = folder.filePath(u"mysql-relay"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAY_MYSQL_RELAY_PROGRAM), program));
    QFile ini(folder.filePath(u"db.ini"_s));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(u"[MySQL]\r\nDatabase=%1\r\nUser_Name=%2\r\nPassword=%3\r\n"_s
                  .arg(db.name(), db.login().user, db.login().password)
                  .toUtf8());
    ini.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MYSQL_UNIX_PORT"_s, mariaDbSocket());
    environment.insert(u"http_proxy"_s, QString::fromLatin1(stub.proxyUrl()));

    HeadlessProgram relay(program, environment);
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
        [&] { return db.scalar(u"SELECT vtag FROM sendlist"_s).toInt() == 1; }, generousMs));
}

} // namespace
