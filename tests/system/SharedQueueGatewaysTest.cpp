// The program multi-relay, several times over, each copy in a settings folder
// of its own with shared_queue=1, drains one queue: the stub SMS service
// counts the requests for every row. And the same program without the setting
// runs the statements it always ran, as the server's statement log holds them.
#include "testkit/PrivateMariaDb.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;
constexpr int drainMs = 240000;

// One gateway: a copy of multi-relay in a folder of its own with its config.ini.
class GatewayFolder {
public:
    explicit GatewayFolder(const QByteArray& config) {
        path_ = folder_.filePath(u"multi-relay"_s);
        QFile file(folder_.filePath(u"config.ini"_s));
        if (!QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM), path_) ||
            !file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
            throw std::runtime_error("cannot set up a gateway folder");
    }

    // Starts the program and waits for its first log line.
    std::unique_ptr<HeadlessProgram> start() const {
        auto program =
            std::make_unique<HeadlessProgram>(path_, QProcessEnvironment::systemEnvironment());
        if (!program->waitForLine(echoedLine(u".+"_s), generousMs))
            throw std::runtime_error("multi-relay did not start:\n" +
                                     program->transcript().toStdString());
        return program;
    }

private:
    QTemporaryDir folder_;
    QString path_;
};

QByteArray config(const QString& dbtype, const QString& connectionString,
                  const testkit::StubSmsService& stub, const QString& sharedQueueLine) {
    QString text =
        u"[config]\ndbtype=%1\nConnecationstring=%2\nsend_speed=1\nSMSGateway=%3/gw/\n"_s.arg(
            dbtype, connectionString, stub.baseUrl());
    if (!sharedQueueLine.isNull())
        text += sharedQueueLine + u'\n';
    return text.toUtf8();
}

// The rows 1..count, due, in one statement: the gateways find them all at once.
QString insertDueRows(int count) {
    QStringList values;
    for (int id = 1; id <= count; ++id)
        values << u"(%1, 'acct', 'secret', '13800000000', 'm%1', '2020-01-01 10:00:00', 0, '')"_s
                      .arg(id);
    return u"INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag, sendvtag) VALUES "_s +
           values.join(u", "_s);
}

class SharedQueueGateways : public testing::TestWithParam<testkit::Backend> {};

TEST_P(SharedQueueGateways, ThreeProgramsOnOneQueueSendEveryRowExactlyOnce) {
    constexpr int rows = 1500;
    constexpr int gatewayCount = 3;
    testkit::QueueDatabase queue(GetParam());
    testkit::StubSmsService stub;
    stub.respondWith(200, "0,1");
    const QString dbtype = GetParam() == testkit::Backend::Embedded ? u"access"_s : u"mysql"_s;

    std::vector<std::unique_ptr<GatewayFolder>> folders;
    std::vector<std::unique_ptr<HeadlessProgram>> gateways;
    for (int i = 0; i < gatewayCount; ++i) {
        folders.push_back(std::make_unique<GatewayFolder>(
            config(dbtype, queue.connectionString(), stub, u"shared_queue=1"_s)));
        gateways.push_back(folders.back()->start());
    }
    queue.exec(insertDueRows(rows));

    // Every row answered; the gateways' output is read meanwhile, so that
    // none of them waits on a full pipe.
    const QDeadlineTimer deadline(drainMs);
    while (queue.scalar(u"SELECT count(*) FROM sendlist WHERE sendvtag<>'0,1'"_s).toInt() > 0 &&
           !deadline.hasExpired()) {
        for (const auto& gateway : gateways)
            gateway->waitForExit(50); // reads its output while it runs on
    }

    const std::map<int, int> counts = testkit::requestsPerRow(stub);
    EXPECT_EQ(counts.size(), std::size_t{rows}) << "every row sent";
    int twice = 0;
    for (const auto& [id, sent] : counts)
        twice += sent > 1 ? 1 : 0;
    EXPECT_EQ(twice, 0) << "rows sent more than once";
    EXPECT_EQ(stub.requestCount(), std::size_t{rows});
    EXPECT_EQ(queue.scalar(u"SELECT count(*) FROM sendlist WHERE vtag=1 AND sendvtag='0,1'"_s),
              rows);

    // Each gateway's status lines, once their output has been read to the end.
    const auto statusLines = [](HeadlessProgram& gateway) {
        return static_cast<int>(gateway.outputLines().filter(u"/返回状态:0,1"_s).size());
    };
    int sentInAll = 0;
    const QDeadlineTimer linesRead(generousMs);
    while (!linesRead.hasExpired()) {
        sentInAll = 0;
        for (const auto& gateway : gateways) {
            gateway->waitForExit(50);
            sentInAll += statusLines(*gateway);
        }
        if (sentInAll >= rows)
            break;
    }
    QStringList split;
    for (const auto& gateway : gateways) {
        const QStringList lines = gateway->outputLines();
        const int sent = statusLines(*gateway);
        split << QString::number(sent);
        EXPECT_GT(sent, 0) << "each gateway takes a share";
        EXPECT_TRUE(lines.filter(u"请检查数据库设置和连接网络!"_s).isEmpty())
            << "a row another gateway took is no failure:\n"
            << gateway->transcript().toStdString();
        EXPECT_TRUE(gateway->running());
    }
    EXPECT_EQ(sentInAll, rows);
    std::cout << "rows sent by each gateway: " << split.join(u", "_s).toStdString() << '\n';
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedQueueGateways,
                         testing::Values(testkit::Backend::Embedded, testkit::Backend::SqliteOdbc,
                                         testkit::Backend::MariaDbOdbc,
                                         testkit::Backend::PostgreSqlOdbc),
                         [](const testing::TestParamInfo<testkit::Backend>& c) {
                             return std::string(testkit::backendName(c.param));
                         });

// What the gateway sent the server, as its general log holds it: each
// distinct command and statement on sendlist in the order first seen, with
// the gateway's clock in the select written as <clock>.
QStringList loggedGatewayStatements(const testkit::PrivateMariaDb& server) {
    static const QRegularExpression clock(
        u"'\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d'|'\\d{4}-\\d\\d-\\d\\d'"_s);
    QStringList statements;
    const QString log = server.sql(
        u"SELECT command_type, REPLACE(REPLACE(argument, '\\n', '\\\\n'), '\\t', '\\\\t') "
        "FROM mysql.general_log WHERE user_host LIKE 'gateway%' AND argument LIKE '%sendlist%' "
        "ORDER BY event_time"_s);
    for (QString line : log.split(u'\n', Qt::SkipEmptyParts)) {
        line.replace(clock, u"'<clock>'"_s);
        if (!statements.contains(line))
            statements << line;
    }
    return statements;
}

// Without the setting, or with it off, the statements reach the server as
// the program always wrote them (the server drops the blanks around a
// statement when it logs it; the driver prepares the select and the answer
// statement on the server and runs them with their values); with it on,
// only the mark is the claim.
TEST(SharedQueueStatements, WithoutTheSettingTheServerReceivesTheStatementsAsEver) {
    testkit::PrivateMariaDb server({{}, 0, {u"--general-log=1"_s, u"--log-output=TABLE"_s}});
    server.createQueueDatabase();
    testkit::StubSmsService stub;
    stub.respondWith(200, "0,1");
    const QString connectionString =
        u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"%1\""_s.arg(
            server.queueOdbcText());

    const QString select =
        u"select * from sendlist where vtag<>1 and intime<='<clock>' and userid<>'' order by id asc"_s;
    const QStringList before{u"Prepare\t"_s + select, u"Execute\t"_s + select};
    const QStringList after{u"Prepare\tupdate sendlist set sendvtag=? where id=?"_s,
                            u"Execute\tupdate sendlist set sendvtag='0,1' where id=1"_s};
    const QString mark = u"Query\tupdate sendlist set vtag=1 where id=1"_s;
    const QString claim = u"Query\tupdate sendlist set vtag=1 where id=1 and vtag<>1"_s;
    struct Case {
        const char* name;
        QString line; // null: no shared_queue line
        QString expectedMark;
    };
    for (const Case& c :
         {Case{"absent", QString(), mark}, Case{"empty", u"shared_queue="_s, mark},
          Case{"zero", u"shared_queue=0"_s, mark}, Case{"on", u"shared_queue=1"_s, claim}}) {
        SCOPED_TRACE(c.name);
        server.sql(u"SET GLOBAL general_log=0; TRUNCATE TABLE mysql.general_log; USE queue; "
                   "DELETE FROM sendlist; SET GLOBAL general_log=1;"_s);
        server.sql(u"USE queue; "_s + insertDueRows(1));
        const GatewayFolder folder(config(u"mysql"_s, connectionString, stub, c.line));
        const auto gateway = folder.start();
        ASSERT_TRUE(gateway->waitForLine(echoedLine(u"acct/返回状态:0,1"_s), generousMs))
            << gateway->transcript().toStdString();
        const QStringList expected = before + QStringList{c.expectedMark} + after;
        const QDeadlineTimer deadline(generousMs);
        while (loggedGatewayStatements(server) != expected && !deadline.hasExpired())
            QThread::msleep(50);
        EXPECT_EQ(loggedGatewayStatements(server), expected)
            << loggedGatewayStatements(server).join(u'\n').toStdString();
    }
}

} // namespace
