// What the gateways write to standard output and standard error when run as
// a service: tried with the real programs, started as on a server without a
// screen, against queue databases of the test's own and the stub SMS service.
#include "testkit/LoopbackPorts.h"
#include "testkit/PrivateMariaDb.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/MultiRelayFolder.h"
#include "tests/system/MySqlRelayFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

// ado-relay or ado-relay-auto as an operator sets it up: the built program
// copied into a folder of the test's own, with the embedded database and
// conn.udl naming it.
class AdoRelayFolder {
public:
    AdoRelayFolder(const QString& builtProgram, const QString& name)
        : queue_(testkit::Backend::Embedded, {folder_.path()})
        , program_(folder_.filePath(name)) {
        testkit::writeDataLink(folder_.path(), queue_.connectionString());
        if (!QFile::copy(builtProgram, program_))
            throw std::runtime_error("cannot copy " + name.toStdString());
    }

    QString program() const { return program_; }
    QString dataLinkPath() const { return folder_.filePath(u"conn.udl"_s); }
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

TEST(GatewayOutput, LineBreaksAndControlsInTheMessageAndTheAnswerForgeNoEntry_adorelayauto) {
    AdoRelayFolder gateway(QStringLiteral(RELAY_ADO_RELAY_AUTO_PROGRAM), u"ado-relay-auto"_s);
    testkit::QueueRow due;
    due.intime = u"2020-01-01 10:00:00"_s;
    due.msg = forgedMessage;
    gateway.queue().insert(due);
    testkit::StubSmsService stub;
    stub.respondWith(200, forgedAnswer);

    HeadlessProgram relay(gateway.program(), throughStub(stub));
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

// The database's failure is named on standard error with its cause once,
// however many cycles fail, and its end with their count.
TEST(GatewayOutput, TheDatabasesFailureIsNamedOnceAndItsEndWithTheCyclesThatFailed_multirelay) {
    MultiRelayFolder gateway(u"send_speed=2\n"_s);
    const QString file = gateway.queue().filePath();
    ASSERT_TRUE(QFile::rename(file, file + u".away"_s));

    HeadlessProgram relay(gateway.program(), QProcessEnvironment::systemEnvironment());
    const QRegularExpression failing =
        noteLine(u"multi-relay"_s, u"database failing: The database file "_s +
                                       QRegularExpression::escape(file) + u" does not exist"_s);
    ASSERT_TRUE(relay.waitForErrorLine(failing, generousMs)) << relay.transcript().toStdString();
    QTest::qWait(2000);
    EXPECT_EQ(relay.errorLinesMatching(failing), 1) << relay.transcript().toStdString();
    EXPECT_EQ(relay.errorLinesMatching(QRegularExpression(u"database"_s)), 1)
        << relay.transcript().toStdString();

    ASSERT_TRUE(QFile::rename(file + u".away"_s, file));
    const QRegularExpression reachable = noteLine(
        u"multi-relay"_s, u"database reachable again after (\\d+) s, (\\d+) cycles failed"_s);
    ASSERT_TRUE(relay.waitForErrorLine(reachable, generousMs)) << relay.transcript().toStdString();
    const QRegularExpressionMatch end =
        reachable.match(relay.errorOutput().split(u'\n').filter(u"reachable"_s).constFirst());
    EXPECT_GE(end.captured(1).toInt(), 2);
    EXPECT_GT(end.captured(2).toInt(), 100) << relay.transcript().toStdString();
}

// A valid database file in write-ahead-log mode that the gateway's account
// may not write cannot even be read; standard error names it as such, not
// as a file that is no database. Run by nobody, whom the file refuses (the
// tests run as root).
TEST(GatewayOutput, AReadOnlyDatabaseFileIsNamedAsSuch_multirelay) {
    QTemporaryDir folder;
    const QString file = folder.filePath(u"queue.db"_s);
    {
        // Closed again, so that no shared memory of the test's own lies beside it.
        const testkit::QueueDatabase queue(testkit::Backend::Embedded,
                                           {folder.path(), u"queue.db"_s});
    }
    const QString program = folder.filePath(u"multi-relay"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM), program));
    QFile config(folder.filePath(u"config.ini"_s));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[config]\nConnecationstring=Provider=Microsoft.Jet.OLEDB.4.0;Data "
                 "Source=queue.db\nsend_speed=2\n");
    config.close();
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto others = QFileDevice::ReadOther | QFileDevice::ExeOther;
    for (const QString& path : {folder.path(), program})
        ASSERT_TRUE(QFile::setPermissions(path, owner | others));
    for (const QString& path : {file, config.fileName()})
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadOther));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, folder.path());

    HeadlessProgram relay(u"/usr/sbin/runuser"_s, environment,
                          {u"-u"_s, u"nobody"_s, u"--"_s, program});
    EXPECT_TRUE(relay.waitForErrorLine(
        noteLine(u"multi-relay"_s,
                 QRegularExpression::escape(
                     u"database failing: The database file "_s + file +
                     u" is a valid SQLite database, but read-only for this account, and in "
                     u"write-ahead-log mode SQLite cannot read it so ("_s) +
                     u".*"_s +
                     QRegularExpression::escape(u"): the account must be able to write the file "
                                                u"and make files in "_s +
                                                folder.path())),
        generousMs))
        << relay.transcript().toStdString();
}

// A login the server refuses, for a minute of ticks: standard output shows
// the failure line once and sums up its repeats; standard error names the
// cause once, without the password.
TEST(GatewayOutput, AMinuteOfARefusedLoginIsOneFailureLineASummaryAndOneCause_mysqlrelay) {
    MySqlRelayFolder gateway(QStringLiteral(RELAY_MYSQL_RELAY_PROGRAM), testkit::QueueRow{});
    const QString wrongPassword = u"wrong-Pa55word"_s;
    gateway.writeDbIni(wrongPassword);
    testkit::StubSmsService stub;

    HeadlessProgram relay(gateway.program(), MySqlRelayFolder::environment(
                                                 QProcessEnvironment::systemEnvironment(), stub));
    const QRegularExpression summary = echoedLine(uR"(\(the last line repeated (\d+) times\))"_s);
    ASSERT_TRUE(relay.waitForLine(summary, 120000)) << relay.transcript().toStdString();
    const QStringList lines = relay.outputLines();
    ASSERT_EQ(lines.size(), 4) << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(u"启动成功  .*"_s).match(lines.at(0)).hasMatch());
    EXPECT_TRUE(echoedLine(u"启动监控成功\\.\\.  .*"_s).match(lines.at(1)).hasMatch());
    EXPECT_TRUE(echoedLine(u"请检查网络和数据库连接!"_s).match(lines.at(2)).hasMatch());
    // A tick every 3 s for a minute.
    EXPECT_GE(summary.match(lines.at(3)).captured(1).toInt(), 15)
        << relay.transcript().toStdString();

    EXPECT_EQ(relay.errorLinesMatching(noteLine(
                  u"mysql-relay"_s, u"database failing: Cannot connect to .*Access denied.*"_s)),
              1)
        << relay.transcript().toStdString();
    EXPECT_EQ(relay.errorLinesMatching(QRegularExpression(u"database"_s)), 1)
        << relay.transcript().toStdString();
    EXPECT_FALSE(relay.transcript().contains(wrongPassword)) << relay.transcript().toStdString();
}

// multi-relay at the default pause of 2 ms with its database down for a
// minute: the start lines, the failure pair once, and one summary when the
// minute is over.
TEST(GatewayOutput, AMinuteWithTheDatabaseDownIsFiveLines_multirelay) {
    MultiRelayFolder gateway(u"send_speed=2\n"_s);
    const QString file = gateway.queue().filePath();
    ASSERT_TRUE(QFile::rename(file, file + u".away"_s));

    HeadlessProgram relay(gateway.program(), QProcessEnvironment::systemEnvironment());
    const QRegularExpression summary =
        echoedLine(uR"(\(the last 2 lines repeated (\d+) times\))"_s);
    ASSERT_TRUE(relay.waitForLine(summary, 120000)) << relay.transcript().toStdString();
    // The Log memo's clearing, once a minute, is a line of its own.
    QStringList lines = relay.outputLines();
    lines.removeIf([](const QString& line) { return line.contains(u"执行清屏 时间："_s); });
    ASSERT_EQ(lines.size(), 5) << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(u"请检查数据库设置和连接网络!"_s).match(lines.at(3)).hasMatch());
    // Some hundreds of cycles a second, for a minute.
    EXPECT_GT(summary.match(lines.at(4)).captured(1).toInt(), 6000)
        << relay.transcript().toStdString();
}

// The notes on a standard error that stands for the journal: each line that
// names the program after its date, with the priority in front.
QStringList journalNotes(HeadlessProgram& relay, const QString& program) {
    const QRegularExpression note(u"^<\\d>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "_s + program +
                                  u": "_s);
    return relay.errorOutput().split(u'\n').filter(note);
}

// multi-relay with dbtype=mysql, whose statement holds the clock, while the
// server refuses its login, at a pause of 2 ms for several seconds of the
// clock: standard output shows the start lines and the failure pair once,
// and standard error, standing for the journal, names the cause once, as a
// warning. Once the login is let in, the summary follows the pair it counts
// and the cause's end is a notice: two notes in all.
TEST(GatewayOutput,
     ARefusedLoginIsThePairOnceAndOneCauseThoughTheStatementHoldsTheClock_multirelay) {
    testkit::PrivateMariaDb server(testkit::freeLoopbackPort());
    server.createQueueDatabase();
    const auto setPassword = [&](const QString& password) {
        for (const QString& host : {u"localhost"_s, u"127.0.0.1"_s})
            server.sql(u"ALTER USER 'gateway'@'%1' IDENTIFIED BY '%2';"_s.arg(host, password));
    };
    setPassword(u"not-the-gateways"_s);
    server.sql(
        u"USE queue; INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag) "
        u"VALUES (1, 'acct', 'secret', '13800000000', 'hello', '2020-01-01 10:00:00', 0);"_s);
    MultiRelayFolder gateway;
    gateway.writeConfig(u"[config]\ndbtype=mysql\nsend_speed=2\nConnecationstring="_s +
                        server.queueOdbcText() + u'\n');
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");

    HeadlessProgram relay(gateway.program(), throughStub(stub), {},
                          HeadlessProgram::StandardError::Journal);
    const QString checkLine = u"请检查数据库设置和连接网络!"_s;
    ASSERT_TRUE(relay.waitForLine(echoedLine(checkLine), generousMs))
        << relay.transcript().toStdString();
    // Some thousands of cycles, over several seconds of the clock.
    QTest::qWait(4000);
    const QStringList refused = relay.outputLines();
    ASSERT_EQ(refused.size(), 4) << relay.transcript().toStdString();
    EXPECT_TRUE(echoedLine(u"select \\* from sendlist where vtag<>1 and intime<='\\d{4}-.*' .*"_s)
                    .match(refused.at(2))
                    .hasMatch())
        << refused.at(2).toStdString();
    EXPECT_TRUE(echoedLine(checkLine).match(refused.at(3)).hasMatch());
    QStringList notes = journalNotes(relay, u"multi-relay"_s);
    ASSERT_EQ(notes.size(), 1) << relay.transcript().toStdString();
    EXPECT_TRUE(notes.at(0).startsWith(u"<4>"_s)) << notes.at(0).toStdString();
    EXPECT_TRUE(notes.at(0).contains(u"database failing: Cannot connect to "_s));
    EXPECT_TRUE(notes.at(0).contains(u"Access denied"_s));

    setPassword(u"gateway-test"_s);
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"acct/返回状态:100"_s), generousMs))
        << relay.transcript().toStdString();
    const QStringList lines = relay.outputLines();
    ASSERT_GE(lines.size(), refused.size() + 2);
    const QRegularExpressionMatch summary =
        echoedLine(uR"(\(the last 2 lines repeated (\d+) times\))"_s)
            .match(lines.at(refused.size()));
    ASSERT_TRUE(summary.hasMatch()) << relay.transcript().toStdString();
    EXPECT_GT(summary.captured(1).toInt(), 100);
    EXPECT_TRUE(echoedLine(u"任务信息：2020-01-01 10:00:00/hello"_s)
                    .match(lines.at(refused.size() + 1))
                    .hasMatch())
        << relay.transcript().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journalNotes(relay, u"multi-relay"_s).size() == 2; },
                                generousMs))
        << relay.transcript().toStdString();
    notes = journalNotes(relay, u"multi-relay"_s);
    EXPECT_TRUE(QRegularExpression(u"^<5>.* multi-relay: database reachable again after \\d+ s, "
                                   u"\\d+ cycles failed$"_s)
                    .match(notes.at(1))
                    .hasMatch())
        << notes.at(1).toStdString();
}

// The row that blocks the queue is named once by its key and cause, not
// each cycle, and its end when it is gone.
struct BlockedRowCase {
    const char* name;
    const char* program; // the note's program name
    const char* rowName;
    const char* cause; // a pattern
};

void PrintTo(const BlockedRowCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockedRow : public testing::TestWithParam<BlockedRowCase> {};

TEST_P(BlockedRow, IsNamedOnceByItsKeyAndCause) {
    const BlockedRowCase& c = GetParam();
    testkit::StubSmsService stub;
    std::unique_ptr<MultiRelayFolder> multi;
    std::unique_ptr<MySqlRelayFolder> mysql;
    std::unique_ptr<AdoRelayFolder> ado;
    testkit::QueueDatabase* queue = nullptr;
    std::unique_ptr<HeadlessProgram> relay;
    const QString program = QString::fromLatin1(c.program);
    if (program == u"multi-relay") {
        multi = std::make_unique<MultiRelayFolder>(u"send_speed=2\n"_s);
        queue = &multi->queue();
        queue->exec(u"INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag) VALUES "
                    u"(4294967296, 'acct', 'secret', '13800000000', 'hello', "
                    u"'2020-01-01 10:00:00', 0)"_s);
        relay = std::make_unique<HeadlessProgram>(multi->program(), throughStub(stub));
    } else if (program == u"mysql-relay") {
        testkit::QueueRow row;
        row.id = 7;
        row.msg = std::nullopt;
        mysql = std::make_unique<MySqlRelayFolder>(QStringLiteral(RELAY_MYSQL_RELAY_PROGRAM), row);
        queue = &mysql->queue();
        relay = std::make_unique<HeadlessProgram>(
            mysql->program(),
            MySqlRelayFolder::environment(QProcessEnvironment::systemEnvironment(), stub));
    } else {
        ado = std::make_unique<AdoRelayFolder>(QStringLiteral(RELAY_ADO_RELAY_AUTO_PROGRAM),
                                               u"ado-relay-auto"_s);
        queue = &ado->queue();
        testkit::QueueRow row;
        row.id = 8;
        row.intime = u"2025-02-30 10:00:00"_s; // no such day
        queue->insert(row);
        relay = std::make_unique<HeadlessProgram>(ado->program(), throughStub(stub));
    }
    const QString rowName = QString::fromLatin1(c.rowName);
    const QRegularExpression blocks =
        noteLine(program, QRegularExpression::escape(rowName + u" blocks the queue: "_s) +
                              QString::fromLatin1(c.cause));
    ASSERT_TRUE(relay->waitForErrorLine(blocks, generousMs)) << relay->transcript().toStdString();
    // Two more ticks of the monitors, some hundreds of cycles of multi-relay.
    QTest::qWait(7000);
    EXPECT_EQ(relay->errorLinesMatching(blocks), 1) << relay->transcript().toStdString();
    EXPECT_EQ(relay->errorLinesMatching(QRegularExpression(u"queue|database"_s)), 1)
        << relay->transcript().toStdString();

    queue->exec(u"DELETE FROM sendlist"_s);
    EXPECT_TRUE(relay->waitForErrorLine(
        noteLine(program, QRegularExpression::escape(rowName + u" no longer blocks the queue"_s)),
        generousMs))
        << relay->transcript().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Gateways, BlockedRow,
    testing::Values(BlockedRowCase{"multirelay_idBeyond32Bits", "multi-relay", "row id 4294967296",
                                   "Field 'id' holds '4294967296', which is not a 32-bit integer"},
                    BlockedRowCase{"mysqlrelay_nullMsg", "mysql-relay", "row id 7",
                                   "Field 'msg' is NULL and cannot be read as text"},
                    BlockedRowCase{
                        "adorelayauto_unreadableIntime", "ado-relay-auto", "row id 8",
                        "Field 'intime' holds .*2025-02-30.*, which is not a date and time"}),
    [](const testing::TestParamInfo<BlockedRowCase>& c) { return std::string(c.param.name); });

// A settings file that exists but cannot be read is named at start; the
// gateway carries on with its defaults.
TEST(GatewayOutput, AConfigIniInUtf16IsNamedAtStart_multirelay) {
    MultiRelayFolder gateway;
    QFile config(gateway.configPath());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QString text = u"\uFEFF[config]\r\nsend_speed=1000\r\n"_s;
    config.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    config.close();

    HeadlessProgram relay(gateway.program(), QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(relay.waitForErrorLine(
        noteLine(u"multi-relay"_s,
                 QRegularExpression::escape(
                     gateway.configPath() +
                     u" holds no [config] section (is it in UTF-16, or no settings file?); the "
                     u"settings are the defaults"_s)),
        generousMs))
        << relay.transcript().toStdString();
    EXPECT_TRUE(relay.waitForLine(echoedLine(u"数据库类型：access   access/mssql/mysql/oracle"_s),
                                  generousMs))
        << relay.transcript().toStdString();
}

// A dbtype whose bytes are no text leaves every cycle with an empty
// statement line; standard error says why at the start, for the SMSGateway
// beside it too, before the cycles' own failure.
TEST(GatewayOutput, AnUnknownDbtypeAndBytesThatAreNoTextAreNamedAtStart_multirelay) {
    MultiRelayFolder gateway;
    QFile config(gateway.configPath());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("[config]\ndbtype=access\xff\nConnecationstring=" +
                 gateway.queue().connectionString().toUtf8() +
                 "\nsend_speed=50\nSMSGateway=http://127.0.0.1:1/g\xff/\n");
    config.close();

    HeadlessProgram relay(gateway.program(), QProcessEnvironment::systemEnvironment());
    const QString noText = u"holds bytes that are text neither in UTF-8 nor in the ANSI code page "
                           u"(each shown as \uFFFD): write it again"_s;
    for (const QString& note :
         {u"config.ini: dbtype 'access\uFFFD' is none of access, mssql, mysql and oracle "
          u"(written so, in lower case), so every send cycle fails and logs an empty statement "
          u"line: write the one of the database"_s,
          u"config.ini: dbtype 'access\uFFFD' "_s + noText,
          u"config.ini: SMSGateway 'http://127.0.0.1:1/g\uFFFD/' "_s + noText})
        EXPECT_TRUE(relay.waitForErrorLine(
            noteLine(u"multi-relay"_s, QRegularExpression::escape(note)), generousMs))
            << note.toStdString() << "\n"
            << relay.transcript().toStdString();
    // The Log memo keeps the design's lines: an empty statement line, then the advice.
    EXPECT_TRUE(relay.waitForLine(echoedLine(u"请检查数据库设置和连接网络!"_s), generousMs))
        << relay.transcript().toStdString();
}

// Run by an account that may not read db.ini (the tests run as root, whom
// no file refuses).
TEST(GatewayOutput, ADbIniTheAccountCannotReadIsNamedAtStart_mysqlrelay) {
    MySqlRelayFolder gateway(QStringLiteral(RELAY_MYSQL_RELAY_PROGRAM), testkit::QueueRow{});
    const QString folder = QFileInfo(gateway.program()).path();
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(gateway.dbIniPath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, folder);
    HeadlessProgram relay(u"/usr/sbin/runuser"_s, environment,
                          {u"-u"_s, u"nobody"_s, u"--"_s, gateway.program()});
    EXPECT_TRUE(relay.waitForErrorLine(
        noteLine(u"mysql-relay"_s,
                 QRegularExpression::escape(
                     gateway.dbIniPath() + u" cannot be read (Permission denied); the settings are "
                                           u"the defaults"_s)),
        generousMs))
        << relay.transcript().toStdString();
}

// conn.udl is read by every tick; ado-relay's first waits for the operator,
// so one that holds no connection string is named at start.
TEST(GatewayOutput, AConnUdlWithoutAConnectionStringIsNamedAtStart_adorelay) {
    AdoRelayFolder gateway(QStringLiteral(RELAY_ADO_RELAY_PROGRAM), u"ado-relay"_s);
    QFile dataLink(gateway.dataLinkPath());
    ASSERT_TRUE(dataLink.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dataLink.write("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n");
    dataLink.close();

    HeadlessProgram relay(gateway.program(), QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(relay.waitForErrorLine(
        noteLine(u"ado-relay"_s,
                 QRegularExpression::escape(u"The data link file "_s + gateway.dataLinkPath() +
                                            u" holds no connection string; every tick fails until "
                                            u"it is mended"_s)),
        generousMs))
        << relay.transcript().toStdString();
}

// A user and password inside SMSGateway show masked in the failure line, and
// the service's failure is named once on standard error, where the hold of
// the queue begins: no row is taken while the service cannot be reached.
TEST(GatewayOutput, TheGatewaysUserInfoIsMaskedAndTheServicesFailureNamedOnce_multirelay) {
    const int port = testkit::freeLoopbackPort();
    MultiRelayFolder gateway(
        u"send_speed=2\nSMSGateway=http://ops:hunter2@127.0.0.1:%1/sys_port/gateway/\n"_s.arg(
            port));
    for (int id = 1; id <= 3; ++id) {
        testkit::QueueRow due;
        due.id = id;
        gateway.queue().insert(due);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {u"http_proxy"_s, u"https_proxy"_s, u"HTTP_PROXY"_s, u"all_proxy"_s})
        environment.remove(name);

    HeadlessProgram relay(gateway.program(), environment);
    const QString shown =
        u"    http://******@127.0.0.1:%1/sys_port/gateway/?id=acct&pwd=******&"_s.arg(port);
    ASSERT_TRUE(
        relay.waitForLine(echoedLine(QRegularExpression::escape(shown) + u".*"_s), generousMs))
        << relay.transcript().toStdString();
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"任务信息：.*"_s), generousMs));
    // Past the hold's first pause: a second attempt has been made.
    QTest::qWait(2500);
    EXPECT_EQ(gateway.queue().scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1"_s).toInt(), 0);
    EXPECT_EQ(relay.errorLinesMatching(
                  noteLine(u"multi-relay"_s, u"SMS service cannot be reached: .+; the queue is "
                                             u"held, the next attempt in 1 s, growing to 60 s"_s)),
              1)
        << relay.transcript().toStdString();
    EXPECT_FALSE(relay.transcript().contains(u"hunter2"_s)) << relay.transcript().toStdString();
    EXPECT_FALSE(relay.transcript().contains(u"secret"_s)) << relay.transcript().toStdString();
}

} // namespace
