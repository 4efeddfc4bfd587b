// What the gateways write to standard output and standard error when run as
// a service: tried with the real programs, started as on a server without a
// screen, against queue databases of the test's own and the stub SMS service.
#include "testkit/QueueDatabase.h"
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

// multi-relay as an operator sets it up: the built program copied into a
// folder of the test's own, the embedded database file beside it and
// config.ini naming it.
class MultiRelayFolder {
public:
    explicit MultiRelayFolder(const QString& settings = {})
        : queue_(testkit::Backend::Embedded, {folder_.path()})
        , program_(folder_.filePath(u"multi-relay"_s)) {
        if (!QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM), program_))
            throw std::runtime_error("cannot copy multi-relay");
        writeConfig(u"[config]\nConnecationstring="_s + queue_.connectionString() + u'\n' +
                    settings);
    }

    void writeConfig(const QString& text) const {
        QFile config(configPath());
        if (!config.open(QIODevice::WriteOnly) || config.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write config.ini");
    }

    QString program() const { return program_; }
    QString configPath() const { return folder_.filePath(u"config.ini"_s); }
    QString folder() const { return folder_.path(); }
    testkit::QueueDatabase& queue() { return queue_; }

private:
    QTemporaryDir folder_;
    testkit::QueueDatabase queue_;
    QString program_;
};

QProcessEnvironment throughStub(const testkit::StubSmsService& stub) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"http_proxy"_s, QString::fromLatin1(stub.proxyUrl()));
    return environment;
}

// Every line of standard output is one entry with its date, and no control
// character reached it raw.
void expectOneEntryPerLine(HeadlessProgram& relay) {
    const QStringList lines = relay.outputLines();
    for (const QString& line : lines) {
        EXPECT_TRUE(echoedLine(u".*"_s).match(line).hasMatch()) << line.toStdString() << '\n'
                                                                << relay.transcript().toStdString();
        EXPECT_FALSE(line.contains(u"forged"_s) &&
                     !line.contains(u"\\n2020-01-01 00:00:00 forged"_s))
            << line.toStdString();
        for (const QChar c : line)
            EXPECT_FALSE(c.category() == QChar::Other_Control)
                << "control character " << int(c.unicode()) << " in " << line.toStdString();
    }
}

const QString forgedMessage = QString::fromUtf16(u"hi\r\n2020-01-01 00:00:00 forged\0end", 34);
const std::string forgedAnswer = "100\r\n2020-01-01 00:00:00 forged\x1b[2J";
// As they show on standard output, as patterns.
const QString escapedMessage =
    QRegularExpression::escape(u"hi\\r\\n2020-01-01 00:00:00 forged\\0end"_s);
const QString escapedAnswer =
    QRegularExpression::escape(u"100\\r\\n2020-01-01 00:00:00 forged\\x1b[2J"_s);

TEST(GatewayOutput, LineBreaksAndControlsInTheMessageAndTheAnswerForgeNoEntry_mysqlrelay) {
    testkit::QueueRow due;
    due.intime = u"2020-01-01 10:00:00"_s;
    due.msg = forgedMessage;
    MySqlRelayFolder gateway(QStringLiteral(RELAY_MYSQL_RELAY_PROGRAM), due);
    testkit::StubSmsService stub;
    stub.respondWith(200, forgedAnswer);

    HeadlessProgram relay(gateway.program(), MySqlRelayFolder::environment(
                                                 QProcessEnvironment::systemEnvironment(), stub));
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"账号:acct/状态:"_s + escapedAnswer +
                                             u"/2020-01-01 10:00:00/"_s + escapedMessage +
                                             u"/13800000000"_s),
                                  generousMs))
        << relay.transcript().toStdString();
    expectOneEntryPerLine(relay);
}

TEST(GatewayOutput, LineBreaksAndControlsInTheMessageAndTheAnswerForgeNoEntry_multirelay) {
    MultiRelayFolder gateway;
    testkit::QueueRow due;
    due.intime = u"2020-01-01 10:00:00"_s;
    due.msg = forgedMessage;
    gateway.queue().insert(due);
    testkit::StubSmsService stub;
    stub.respondWith(200, forgedAnswer);

    HeadlessProgram relay(gateway.program(), throughStub(stub));
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"acct/返回状态:"_s + escapedAnswer), generousMs))
        << relay.transcript().toStdString();
    EXPECT_TRUE(relay.waitForLine(echoedLine(u"任务信息：2020-01-01 10:00:00/"_s + escapedMessage),
                                  generousMs))
        << relay.transcript().toStdString();
    expectOneEntryPerLine(relay);
}

// multi-relay at the default pause of 2 ms with its database file gone runs
// some hundreds of failing cycles a second; standard output shows the
// failure pair once, and sums it up when the queue moves again.
TEST(GatewayOutput, RepeatsCollapseOnStandardOutputWhileTheDatabaseIsDown_multirelay) {
    MultiRelayFolder gateway(u"send_speed=2\n"_s);
    testkit::QueueRow due;
    due.intime = u"2020-01-01 10:00:00"_s;
    gateway.queue().insert(due);
    const QString file = gateway.queue().filePath();
    ASSERT_TRUE(QFile::rename(file, file + u".away"_s));
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");

    HeadlessProgram relay(gateway.program(), throughStub(stub));
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"请检查数据库设置和连接网络!"_s), generousMs))
        << relay.transcript().toStdString();
    QTest::qWait(3000);
    const QStringList down = relay.outputLines();
    // The two start lines and the failure pair (the statement, the check line).
    EXPECT_EQ(down.size(), 4) << relay.transcript().toStdString();

    ASSERT_TRUE(QFile::rename(file + u".away"_s, file));
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"acct/返回状态:100"_s), generousMs))
        << relay.transcript().toStdString();
    const QStringList lines = relay.outputLines();
    ASSERT_GE(lines.size(), down.size() + 3) << relay.transcript().toStdString();
    const QRegularExpressionMatch summary =
        echoedLine(uR"(\(the last 2 lines repeated (\d+) times\))"_s).match(lines.at(down.size()));
    ASSERT_TRUE(summary.hasMatch()) << relay.transcript().toStdString();
    EXPECT_GT(summary.captured(1).toInt(), 100) << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(u"任务信息：2020-01-01 10:00:00/hello"_s)
                    .match(lines.at(down.size() + 1))
                    .hasMatch())
        << relay.transcript().toStdString();
}

} // namespace
