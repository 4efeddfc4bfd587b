// The gateway programs as they are built, run as on a machine without a
// screen with --metrics on 127.0.0.1, against a MariaDB server of the test's
// own and the stub SMS service: the scrape page while messages flow, with
// the database stopped and with a row that blocks the queue; a real
// Prometheus server scraping a gateway; many scrapes and bad clients while
// messages flow.
#include "testkit/ChildProcess.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/MetricsPage.h"
#include "testkit/PrivateMariaDb.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Starts gateway programs against a private database server and compares three views of the same
// work: the rows marked in the database, the requests the stub received, and what /metrics and
// /health report. QueueServer puts rows in and counts the marked ones, WatchedGateway prepares a
// folder, starts the program and reads its pages, and PrometheusServer reads them as a real
// scraper would. The gateway works in its own process, so tests poll with a time limit instead of
// expecting a result at once. The server and the stub are created before the gateway that uses
// them and so outlive it. This limit bounds most of the waits.
constexpr int generousMs = 60000;

// Selects which settings file WatchedGateway writes before the start: config.ini, db.ini or a data
// link.
enum class Settings { ConfigIni, DbIni, DataLink };

// The name serves as the file name of the copy, as the prefix of the program's messages and as the
// program label of sms_relay_info, so it has to match what the program calls itself.
struct GatewayCase {
    const char* name;
    const char* path;
    Settings settings;
    const char* databaseType; // as sms_relay_info names it
};

// Makes googletest show a parameter by its name and not by its bytes.
void PrintTo(const GatewayCase& c, std::ostream* os) {
    *os << c.name;
}

const GatewayCase multiRelay{"multi-relay", RELAY_MULTI_RELAY_PROGRAM, Settings::ConfigIni,
                             "mysql"};
const GatewayCase mysqlRelay{"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM, Settings::DbIni, "mysql"};
const GatewayCase adoRelay{"ado-relay", RELAY_ADO_RELAY_PROGRAM, Settings::DataLink, "ado"};
const GatewayCase adoRelayAuto{"ado-relay-auto", RELAY_ADO_RELAY_AUTO_PROGRAM, Settings::DataLink,
                               "ado"};

// A MariaDB server of the test's own with the queue database, and the queue's statements.
class QueueServer {
public:
    QueueServer() { server_.createQueueDatabase(); }

    testkit::PrivateMariaDb& server() { return server_; }
    // Selects the database in the same batch as the statements, so callers need no USE of their
    // own. Returns the server's output as text.
    QString sql(const QString& statements) const {
        return server_.sql(u"USE queue;"_s + statements);
    }
    // Due rows with the ids first, first + 1, … (one statement).
    void insertDueRows(int first, int count) const {
        // insertDueRows(1, 3) builds the ids 1, 2 and 3. The time in the past and vtag 0 make the
        // rows due at once. count must be at least 1, since an empty VALUES list is not valid SQL.
        QStringList values;
        for (int id = first; id < first + count; ++id)
            values << u"(%1, 'acct', 'secret', '13800000000', 'hello', '2020-01-01 10:00:00', 0)"_s
                          .arg(id);
        sql(u"INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag) VALUES "_s +
            values.join(u',') + u';');
    }
    // Counts the rows a gateway has marked with vtag 1. Text that is not a number reads as 0, so a
    // polling caller just goes on waiting.
    int taken() const {
        return sql(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1;"_s).trimmed().toInt();
    }
    // On: every update of sendlist fails, as a database that refuses the change.
    void refuseUpdates(bool on) const {
        // The trigger acts on updates alone, so rows can still be inserted and read while it is
        // on. Calls must alternate: creating it twice or dropping it when absent is an SQL error.
        sql(on ? u"CREATE TRIGGER refuse_updates BEFORE UPDATE ON sendlist FOR EACH ROW "
                 u"SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'updates refused';"_s
               : u"DROP TRIGGER refuse_updates;"_s);
    }

private:
    testkit::PrivateMariaDb server_;
};

// A gateway program copied into a folder of its own, set up for the queue
// server, sending through the stub, started with --metrics on a free port.
class WatchedGateway {
public:
    // The order is fixed: program copy, settings file, environment, start, then the wait for the
    // listener. When the constructor returns, the port answers, so tests can scrape without a
    // first wait. sendSpeedMs reaches config.ini only; the other two kinds of settings take no
    // notice of it.
    WatchedGateway(const GatewayCase& gateway, QueueServer& queue,
                   const testkit::StubSmsService& stub, int sendSpeedMs = 100)
        : port_(testkit::freeLoopbackPort()) {
        const QString path = QDir(folder_.path()).filePath(QString::fromLatin1(gateway.name));
        if (!QFile::copy(QString::fromLatin1(gateway.path), path))
            throw std::runtime_error(std::string("cannot copy ") + gateway.path);
        // The same connection text serves config.ini and the data link; db.ini has its own form.
        const QString odbc =
            u"Provider=MSDASQL.1;Extended Properties=\"%1\""_s.arg(queue.server().queueOdbcText());
        switch (gateway.settings) {
        case Settings::ConfigIni:
            write(u"config.ini"_s,
                  u"[config]\ndbtype=mysql\nConnecationstring=%1\nsend_speed=%2\n"_s.arg(odbc).arg(
                      sendSpeedMs));
            break;
        case Settings::DbIni:
            // The MySQL client library takes localhost to mean the Unix socket, and
            // MYSQL_UNIX_PORT below points it to the private server's socket.
            write(u"db.ini"_s, testkit::PrivateMariaDb::dbIni(u"localhost"_s));
            break;
        case Settings::DataLink:
            testkit::writeDataLink(folder_.path(), odbc);
            break;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MYSQL_UNIX_PORT"_s, queue.server().socketPath());
        // The stub is reached as an HTTP proxy, so the programs need no other service address for
        // the test.
        environment.insert(u"http_proxy"_s, QString::fromLatin1(stub.proxyUrl()));
        program_ = std::make_unique<HeadlessProgram>(
            path, environment, QStringList{u"--metrics"_s, u"127.0.0.1:%1"_s.arg(port_)});
        const QString listening = u"%1: metrics on http://127.0.0.1:%2/metrics and /health"_s
                                      .arg(QString::fromLatin1(gateway.name))
                                      .arg(port_);
        // The line includes the port, so this waits for the very address the tests will ask. On a
        // timeout the exception carries the program's output.
        if (!QTest::qWaitFor([&] { return program_->errorOutput().contains(listening); },
                             generousMs))
            throw std::runtime_error("no listener: " + program_->transcript().toStdString());
    }

    int port() const { return port_; }
    HeadlessProgram& program() { return *program_; }
    // An answer other than 200 gives an empty page, in which no series has a value.
    testkit::MetricsPage scrape() const {
        const auto answer = testkit::httpGetLoopback(port_, u"/metrics"_s);
        return testkit::MetricsPage(answer.status == 200 ? answer.body : QByteArray());
    }
    // A missing series reads as -1, so waiting for 0 is not satisfied by a page that lacks the
    // series or could not be fetched.
    double value(const QString& series) const { return scrape().value(series).value_or(-1); }
    testkit::HttpAnswer health() const { return testkit::httpGetLoopback(port_, u"/health"_s); }
    // Waits until the series has the value; false when the time is up.
    bool waitFor(const QString& series, double value, int timeoutMs = generousMs) const {
        // Each poll is a new scrape. Exact comparison of doubles is fine here because the awaited
        // values are whole numbers, which a double holds exactly up to 2 to the power of 53.
        return QTest::qWaitFor([&] { return this->value(series) == value; }, timeoutMs);
    }
    bool waitForHealth(int status, int timeoutMs = generousMs) const {
        return QTest::qWaitFor([&] { return health().status == status; }, timeoutMs);
    }

private:
    // The file is closed when this returns, so its text is on disk before the program starts and
    // reads it.
    void write(const QString& name, const QString& text) {
        QFile file(folder_.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write " + name.toStdString());
    }

    // Members are destroyed in reverse order: the program object goes first, and the folder with
    // its executable and settings is removed after it.
    QTemporaryDir folder_;
    int port_;
    std::unique_ptr<HeadlessProgram> program_;
};

// Seconds with a millisecond fraction, the same unit as the timestamp series it is compared with.
double unixNow() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The members outlive the gateway that a test body creates. The stub's answer is set in the
// constructor, so it is in place before a program can send its first request.
class GatewayMetrics : public testing::TestWithParam<GatewayCase> {
protected:
    QueueServer queue_;
    testkit::StubSmsService stub_;
    GatewayMetrics() { stub_.respondWith(200, "100"); }
};

TEST_P(GatewayMetrics, CountersRiseByTheMessagesSent) {
    // Taken before the program starts, as the lower bound for the time of the last send.
    const double started = unixNow();
    WatchedGateway gateway(GetParam(), queue_, stub_);
    queue_.insertDueRows(1, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue_.taken() == 3; }, generousMs))
        << gateway.program().transcript().toStdString();
    // The cycle after the last send sees an empty queue.
    ASSERT_TRUE(gateway.waitFor(u"sms_relay_queue_due_rows"_s, 0));

    // All the following series are read from this one scrape. The comparisons between series need
    // that, as the gateway goes on with its cycles between two scrapes.
    const testkit::MetricsPage page = gateway.scrape();
    EXPECT_EQ(page.formatProblems(), QString()) << page.text().toStdString();
    EXPECT_EQ(page.promtoolProblems(), QString()) << page.text().toStdString();
    EXPECT_EQ(page.seriesNamed(u"sms_relay_info"_s),
              uR"(sms_relay_info{program="%1",version="%2",dbtype="%3"})"_s.arg(
                  QString::fromLatin1(GetParam().name), QStringLiteral(RELAY_VERSION),
                  QString::fromLatin1(GetParam().databaseType)));
    EXPECT_EQ(page.value(u"sms_relay_messages_sent_total"_s), 3);
    EXPECT_EQ(page.value(uR"(sms_relay_requests_total{outcome="ok"})"_s), 3);
    EXPECT_EQ(page.value(uR"(sms_relay_requests_total{outcome="http_error"})"_s), 0);
    EXPECT_EQ(page.value(uR"(sms_relay_requests_total{outcome="failed"})"_s), 0);
    EXPECT_EQ(page.value(u"sms_relay_cycle_failures_total"_s), 0);
    // Three cycles for the three messages and one more that found the queue empty make at least
    // four.
    EXPECT_GE(page.value(u"sms_relay_cycles_total"_s).value_or(0), 4);
    // Each counted cycle must also have been timed, so the two counters agree within a page.
    EXPECT_EQ(page.value(u"sms_relay_cycles_total"_s),
              page.value(u"sms_relay_cycle_duration_seconds_count"_s));
    EXPECT_EQ(page.value(u"sms_relay_database_up"_s), 1);
    // The second of slack allows for rounding between the two clock readings.
    EXPECT_GE(page.value(u"sms_relay_last_send_timestamp_seconds"_s).value_or(0), started - 1);
    EXPECT_GE(page.value(u"sms_relay_last_cycle_timestamp_seconds"_s),
              page.value(u"sms_relay_last_send_timestamp_seconds"_s));
    // The series is absent, not zero, while no row blocks the queue, because a zero could be read
    // as a row id.
    EXPECT_FALSE(page.text().contains("sms_relay_blocked_row_id"));
    // The account's password, the phone number and the text from insertDueRows() must not reach
    // the page, which whoever can connect may read.
    for (const char* secret : {"secret", "gateway-test", "13800000000", "hello"})
        EXPECT_FALSE(page.text().contains(secret)) << secret;

    const auto health = gateway.health();
    EXPECT_EQ(health.status, 200) << health.body.data();
    EXPECT_TRUE(health.body.startsWith("ok: the last cycle ended ")) << health.body.data();
    EXPECT_EQ(stub_.requestCount(), 3u);
}

TEST_P(GatewayMetrics, WithTheDatabaseStoppedItIsDownAndUnhealthyUntilItIsBack) {
    WatchedGateway gateway(GetParam(), queue_, stub_);
    // Healthy first: otherwise the 0 awaited below could come from a gateway that had not yet
    // reached the database at all.
    ASSERT_TRUE(gateway.waitForHealth(200)) << gateway.program().transcript().toStdString();

    const double stopped = unixNow();
    queue_.server().stop();
    ASSERT_TRUE(gateway.waitFor(u"sms_relay_database_up"_s, 0))
        << gateway.program().transcript().toStdString();
    // The time is cut out by position: the prefix checked here is 27 characters long, and the time
    // after it has 19. A change of the wording has to change those two numbers as well.
    const auto health = gateway.health();
    EXPECT_EQ(health.status, 503);
    EXPECT_TRUE(health.body.startsWith("database unreachable since ")) << health.body.data();
    // Down since the first cycle after the stop: within one pause (3 s at
    // most here) and the connect bound (10 s) of it.
    const QDateTime since =
        QDateTime::fromString(QString::fromUtf8(health.body.mid(27, 19)), u"yyyy-MM-dd HH:mm:ss"_s);
    ASSERT_TRUE(since.isValid()) << health.body.data();
    // The page gives whole seconds, so a stop at 100.7 may be reported as 100; rounding the bound
    // down allows that.
    EXPECT_GE(double(since.toSecsSinceEpoch()), std::floor(stopped));
    // 3 s of pause, 10 s for the connection attempt and 1 s for rounding: at most 14 s after the
    // stop.
    EXPECT_LE(double(since.toSecsSinceEpoch()), stopped + 3 + 10 + 1);
    EXPECT_GE(gateway.value(u"sms_relay_cycle_failures_total"_s), 1);

    // The same gateway process has to find the server again; it is not restarted.
    queue_.server().start();
    EXPECT_TRUE(gateway.waitFor(u"sms_relay_database_up"_s, 1))
        << gateway.program().transcript().toStdString();
    EXPECT_TRUE(gateway.waitForHealth(200));
}

TEST_P(GatewayMetrics, ARowThatFailsEveryCycleBlocksTheQueueUntilItGoes) {
    WatchedGateway gateway(GetParam(), queue_, stub_);
    // The trigger comes before the row; the other way round, the gateway could mark the row before
    // updates are refused.
    queue_.refuseUpdates(true);
    queue_.insertDueRows(7, 1);
    ASSERT_TRUE(gateway.waitFor(u"sms_relay_blocked_row_id"_s, 7))
        << gateway.program().transcript().toStdString();
    const auto blocked = gateway.health();
    EXPECT_EQ(blocked.status, 503);
    EXPECT_TRUE(blocked.body.startsWith("a row blocks the queue since ")) << blocked.body.data();
    EXPECT_TRUE(blocked.body.endsWith(" (row id 7)\n")) << blocked.body.data();
    // The two reports differ on purpose: /health is 503 because of the row, while the database
    // itself still counts as up.
    EXPECT_EQ(gateway.value(u"sms_relay_database_up"_s), 1) << "the database answers";
    // Zero is allowed because a program that marks a row before its request never gets as far as
    // sending. One that sends first has sent once, and must not repeat it in every later cycle.
    EXPECT_LE(stub_.requestCount(), 1u) << "a row is sent once at most";

    // With the trigger gone, the same row is marked by a later cycle, and then the series and the
    // 503 must go without a restart.
    queue_.refuseUpdates(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue_.taken() == 1; }, generousMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !gateway.scrape().text().contains("sms_relay_blocked_row_id"); }, generousMs));
    EXPECT_TRUE(gateway.waitForHealth(200));
}

// An idle queue leaves the server alone: at the defaults (send_speed 2, and
// the idle pause of 1 s after a cycle that found nothing due) about one
// connection a second, where a cycle every 2 ms opened hundreds.
TEST(GatewayMetricsListener, AnIdleMultiRelayCostsTheServerAboutAConnectionASecond) {
    QueueServer queue;
    testkit::StubSmsService stub;
    WatchedGateway gateway(multiRelay, queue, stub, 2);
    ASSERT_TRUE(gateway.waitForHealth(200)) << gateway.program().transcript().toStdString();
    // CONNECTIONS counts every connection since the server started, including the one that asks.
    const auto connections = [&] {
        return queue.server()
            .sql(u"SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                 u"VARIABLE_NAME = 'CONNECTIONS';"_s)
            .trimmed()
            .toInt();
    };
    const int before = connections();
    QTest::qWait(5000);
    // If the counter goes from 100 to 106 in the five seconds, one of the six is the second query,
    // which leaves five for the gateway.
    const int opened = connections() - before - 1; // the query's own
    // Twice the expected rate leaves room for a slow machine, while the lower bound of 3 shows
    // that the gateway has not stopped polling.
    EXPECT_LE(opened, 5 * 2) << "at most 2 a second";
    EXPECT_GE(opened, 3) << "still polling";
    // A row inserted now waits for the idle pause at most.
    queue.insertDueRows(1, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return queue.taken() == 1; }, 5000));
}

// multi-relay reads a row's id as a 32-bit integer: a larger one blocks the
// queue, and the metrics and /health say so by the same rule as standard
// error.
TEST(GatewayMetricsListener, MultiRelaysRowWhoseIdDoesNotFitBlocksTheQueueOnEveryReport) {
    // The column is widened before the insert because 4294967296 is 2 to the power of 32, one more
    // than the largest unsigned 32-bit number. The row is in place before the gateway starts, so
    // the first cycle that reads the queue meets it.
    QueueServer queue;
    testkit::StubSmsService stub;
    queue.sql(u"ALTER TABLE sendlist MODIFY id BIGINT NOT NULL AUTO_INCREMENT;"
              u"INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag) VALUES "
              u"(4294967296, 'acct', 'secret', '138', 'hello', '2020-01-01 10:00:00', 0);"_s);
    WatchedGateway gateway(multiRelay, queue, stub);
    ASSERT_TRUE(gateway.waitFor(u"sms_relay_blocked_row_id"_s, 4294967296.0))
        << gateway.program().transcript().toStdString();
    const auto health = gateway.health();
    EXPECT_EQ(health.status, 503);
    EXPECT_TRUE(health.body.endsWith(" (row id 4294967296)\n")) << health.body.data();
    EXPECT_TRUE(gateway.program().errorOutput().contains(u"row id 4294967296 blocks the queue: "_s))
        << gateway.program().transcript().toStdString();
    // No request at all: the row is stopped at its id, before anything is sent.
    EXPECT_EQ(stub.requestCount(), 0u);
}

// adoRelay is left out because it runs no cycle until someone clicks in its window, and these
// tests wait for cycles. It has a test of its own below.
INSTANTIATE_TEST_SUITE_P(
    Gateways, GatewayMetrics, testing::Values(multiRelay, mysqlRelay, adoRelayAuto),
    [](const auto& instance) {
        return QString::fromLatin1(instance.param.name).remove(u'-').toStdString();
    });

// ado-relay runs no cycle before its operator clicks 开启自动: /health says
// so, and so does standard error where nobody could click it.
TEST(GatewayMetricsListener, AdoRelayListensWhileMonitoringWaitsForTheOperator) {
    QueueServer queue;
    testkit::StubSmsService stub;
    WatchedGateway gateway(adoRelay, queue, stub);
    // The listener starts before the window; the window's first showing
    // writes the start line.
    ASSERT_TRUE(gateway.program().waitForLine(echoedLine(u"启动成功  .*"_s), generousMs))
        << gateway.program().transcript().toStdString();
    const testkit::MetricsPage page = gateway.scrape();
    EXPECT_EQ(page.seriesNamed(u"sms_relay_info"_s),
              uR"(sms_relay_info{program="ado-relay",version="%1",dbtype="ado"})"_s.arg(
                  QStringLiteral(RELAY_VERSION)));
    // No cycle has run, so the counter stands at 0, and the database is reported as not up even
    // though the server is running.
    EXPECT_EQ(page.value(u"sms_relay_cycles_total"_s), 0);
    EXPECT_EQ(page.value(u"sms_relay_database_up"_s), 0);
    const auto health = gateway.health();
    EXPECT_EQ(health.status, 503);
    const QString waiting =
        u"waiting for the operator: monitoring starts when 开启自动 is clicked in the window"_s;
    EXPECT_EQ(QString::fromUtf8(health.body).trimmed(), waiting) << health.body.data();
    // Polled, since this line on standard error may come later than the answer on /health.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return gateway.program().errorOutput().contains(
                u"ado-relay: "_s + waiting + u"; without a display nobody can click it"_s);
        },
        generousMs))
        << gateway.program().transcript().toStdString();
    EXPECT_EQ(testkit::httpGetLoopback(gateway.port(), u"/metrics/x"_s).status, 404);
}

TEST(GatewayMetricsListener, AMalformedOptionOrABusyAddressEndsTheProgramAtOnce) {
    // Holds its port for the whole test, so the third case meets an address in use.
    const testkit::SilentListener busy;
    struct Case {
        QStringList arguments;
        int status;
        QString said;
    };
    // Status 2 marks an option that is wrong in itself; status 1 marks a well-formed address that
    // can't be listened on.
    const QList<Case> cases = {
        {{u"--metrics"_s, u"localhost:9464"_s},
         2,
         u"multi-relay: --metrics localhost:9464: not a numeric IP address"_s},
        {{u"--metrics"_s}, 2, u"multi-relay: option '--metrics' needs a value (ADDRESS:PORT)"_s},
        {{u"--metrics=127.0.0.1:%1"_s.arg(busy.port())},
         1,
         u"multi-relay: cannot listen for metrics on 127.0.0.1:%1: "_s.arg(busy.port())},
    };
    for (const Case& c : cases) {
        // A new folder for each case, with no settings file written: the program is to end over
        // the option before settings matter.
        QTemporaryDir folder;
        const QString path = folder.filePath(u"multi-relay"_s);
        ASSERT_TRUE(QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM), path));
        HeadlessProgram program(path, QProcessEnvironment::systemEnvironment(), c.arguments);
        ASSERT_TRUE(program.waitForExit(generousMs)) << program.transcript().toStdString();
        EXPECT_EQ(program.exitStatus(), c.status) << program.transcript().toStdString();
        EXPECT_TRUE(program.errorOutput().contains(c.said)) << program.transcript().toStdString();
        // Standard output stays empty, as the complaint goes to standard error.
        EXPECT_TRUE(program.outputLines().isEmpty()) << "no cycle ran";
    }
}

// Debian's Prometheus server on 127.0.0.1 in a folder of its own, scraping
// one target every second; stopped by its PID.
class PrometheusServer {
public:
    // Writes the configuration, then starts the server on a free port. The alert rules are loaded
    // from the project's rule file, so a rule file that Prometheus rejects shows up here too.
    explicit PrometheusServer(int targetPort)
        : port_(testkit::freeLoopbackPort()) {
        QFile config(folder_.filePath(u"prometheus.yml"_s));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write(
                u"global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                u"rule_files: ['%1']\nscrape_configs:\n"
                u"  - job_name: sms-relay\n    static_configs:\n"
                u"      - targets: ['127.0.0.1:%2']\n"_s.arg(QStringLiteral(RELAY_PROMETHEUS_RULES))
                    .arg(targetPort)
                    .toUtf8()) < 0)
            throw std::runtime_error("cannot write prometheus.yml");
        // Closed before the start, so that the buffered text is in the file when the server reads
        // it.
        config.close();
        server_.start(u"/usr/bin/prometheus"_s,
                      {u"--config.file="_s + config.fileName(),
                       u"--storage.tsdb.path="_s + folder_.filePath(u"data"_s),
                       u"--web.listen-address=127.0.0.1:%1"_s.arg(port_)},
                      testkit::environmentWith({}), folder_.path(), log());
    }
    // The server is stopped in the destructor's body, while the folder with its data and log still
    // exists.
    ~PrometheusServer() { server_.stop(10000); }
    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    bool running() { return server_.running(); }
    QString log() const { return folder_.filePath(u"prometheus.log"_s); }
    // The names of the alert rules loaded.
    QStringList alertRules() const {
        QStringList names;
        // A failed request or an unexpected answer turns into empty JSON values, so the list comes
        // back empty and nothing is thrown. The names keep the order of the groups and rules in
        // the answer.
        const auto answer = testkit::httpGetLoopback(port_, u"/api/v1/rules?type=alert"_s);
        for (const auto group :
             QJsonDocument::fromJson(answer.body).object()[u"data"_s][u"groups"_s].toArray())
            for (const auto rule : group[u"rules"_s].toArray())
                names << rule[u"name"_s].toString();
        return names;
    }
    // The instant query's result: one object per series.
    QJsonArray query(const QString& expression) const {
        // Expressions hold braces, quotes and spaces, as in up{job="sms-relay"}, which can't stand
        // in a URL unescaped.
        const auto answer = testkit::httpGetLoopback(
            port_,
            u"/api/v1/query?query="_s + QString::fromLatin1(QUrl::toPercentEncoding(expression)));
        return QJsonDocument::fromJson(answer.body).object()[u"data"_s][u"result"_s].toArray();
    }

private:
    QTemporaryDir folder_;
    int port_;
    testkit::ChildProcess server_;
};

// Returns empty text when the file can't be opened, as it only adds detail to a failure message.
QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(GatewayMetricsListener, APrometheusServerScrapesARunningGateway) {
    QueueServer queue;
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");
    WatchedGateway gateway(multiRelay, queue, stub);
    // The messages are sent before Prometheus starts, so the counter it reads is no longer moving.
    queue.insertDueRows(1, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.taken() == 5; }, generousMs));

    PrometheusServer prometheus(gateway.port());
    // An instant query gives each sample as a pair of time and value, with the value as a string,
    // hence index 1 and the comparison with text. Until the first scrape there is no series and
    // the result is empty.
    const auto sent = [&] {
        const QJsonArray result = prometheus.query(u"sms_relay_messages_sent_total"_s);
        return result.size() == 1 ? result[0][u"value"_s][1].toString() : QString();
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sent() == u"5" || !prometheus.running(); }, generousMs))
        << fileText(prometheus.log()).toStdString();
    const QJsonObject series = prometheus.query(u"sms_relay_messages_sent_total"_s)[0].toObject();
    EXPECT_EQ(series[u"metric"_s][u"job"_s].toString(), u"sms-relay"_s);
    EXPECT_EQ(series[u"metric"_s][u"instance"_s].toString(), u"127.0.0.1:%1"_s.arg(gateway.port()));
    const QJsonArray info = prometheus.query(u"sms_relay_info"_s);
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info[0][u"metric"_s][u"program"_s].toString(), u"multi-relay"_s);
    EXPECT_EQ(prometheus.query(u"up{job=\"sms-relay\"}"_s)[0][u"value"_s][1].toString(), u"1"_s);
    // A comparison in a query filters: the series is returned only if its count is above 0, so one
    // result means that cycles were timed.
    EXPECT_EQ(prometheus.query(u"sms_relay_cycle_duration_seconds_count > 0"_s).size(), 1);
    // The list is compared in order, so adding, renaming or moving an alert rule means changing
    // this test as well.
    EXPECT_EQ(prometheus.alertRules(),
              (QStringList{u"SmsRelayNotSending"_s, u"SmsRelayDatabaseDown"_s,
                           u"SmsRelayServiceUnreachable"_s, u"SmsRelayQueueHeld"_s}));
    EXPECT_TRUE(prometheus.query(u"ALERTS"_s).isEmpty()) << "a gateway at work raises no alert";
}

TEST(GatewayMetricsListener, BadClientsNeverStallACycleNorTheNextScrape) {
    QueueServer queue;
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");
    WatchedGateway gateway(multiRelay, queue, stub, 10);
    ASSERT_TRUE(gateway.waitForHealth(200));

    // Garbage, a request line of 1 MB, clients that send a request one byte
    // every 50 ms, and 200 idle connections (more than the listener takes at
    // a time), all held while rows flow.
    std::vector<std::unique_ptr<testkit::RawConnection>> held;
    // held owns the connections and keeps them open until the test ends. The plain pointer
    // returned stays valid as the vector grows, because only the unique_ptr moves.
    const auto connect = [&] {
        held.push_back(std::make_unique<testkit::RawConnection>(gateway.port()));
        return held.back().get();
    };
    // The length is passed explicitly because the data begins with a null byte, at which a plain C
    // string would end. 19 bytes repeated 50 times make 950 per client.
    for (int i = 0; i < 10; ++i)
        connect()->send(QByteArray("\x00\xff\r\n\r\n garbage \x16\x03\x01", 19).repeated(50));
    connect()->send("GET /" + QByteArray(1024 * 1024, 'a') + " HTTP/1.1\r\n\r\n");
    std::vector<testkit::RawConnection*> slow;
    for (int i = 0; i < 10; ++i)
        slow.push_back(connect());
    for (int i = 0; i < 200; ++i)
        connect();
    std::atomic<bool> done{false};
    // The request lacks the blank line that ends its headers, so it never becomes whole, however
    // long the gateway waits. Its 40 bytes at 50 ms each take about two seconds.
    std::thread trickle([&] {
        const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (qsizetype i = 0; !done && i < request.size(); ++i) {
            for (testkit::RawConnection* client : slow)
                client->send(request.mid(i, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    // A scrape gets through while they hold on.
    const double cyclesBefore = gateway.value(u"sms_relay_cycles_total"_s);
    // A failed scrape reads as -1, so a value above 0 shows both that the scrape got through and
    // that cycles are running.
    EXPECT_GT(cyclesBefore, 0) << gateway.program().transcript().toStdString();
    queue.insertDueRows(1, 200);
    // The result is kept and asserted only after the join: a failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the whole test program.
    const bool allSent = QTest::qWaitFor(
        [&] { return stub.requestCount() >= 200 && queue.taken() == 200; }, generousMs);
    done = true;
    trickle.join();
    ASSERT_TRUE(allSent) << gateway.program().transcript().toStdString();
    // The gateway closes every one of them: to make room for another, or
    // once its request has not come whole within 5 s.
    for (const auto& connection : held)
        EXPECT_TRUE(connection->closedByPeer(std::chrono::seconds(30)));
    const testkit::MetricsPage page = gateway.scrape();
    EXPECT_EQ(page.value(u"sms_relay_messages_sent_total"_s), 200) << page.text().toStdString();
    // At least one cycle for each of the 200 rows, counted from the value read while the clients
    // were already connected.
    EXPECT_GE(page.value(u"sms_relay_cycles_total"_s).value_or(0), cyclesBefore + 200);
    EXPECT_EQ(gateway.health().status, 200);
    EXPECT_TRUE(gateway.program().running());
}

TEST(GatewayMetricsListener, AThousandScrapesWhileAThousandMessagesFlowLoseNoMessage) {
    QueueServer queue;
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");
    // The shortest pause used in these tests, so that sending and scraping overlap as much as
    // possible.
    WatchedGateway gateway(multiRelay, queue, stub, 1);
    // Atomic, as the counters and the flag are shared between the scraper thread and the test.
    std::atomic<int> scraped{0};
    std::atomic<int> failedScrapes{0};
    std::atomic<bool> done{false};
    // Makes exactly 1000 scrapes whatever the gateway's speed. While messages flow it pauses 2 ms
    // after each one; once done is set it runs through the rest without a pause, so the join below
    // is not held up.
    std::thread scraper([&] {
        while (scraped < 1000) {
            if (testkit::httpGetLoopback(gateway.port(), u"/metrics"_s).status != 200)
                ++failedScrapes;
            ++scraped;
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    queue.insertDueRows(1, 1000);
    // multi-relay marks a row before its request: both are done once the
    // stub has all of them.
    const bool allSent = QTest::qWaitFor(
        [&] { return stub.requestCount() >= 1000 && queue.taken() == 1000; }, 5 * generousMs);
    // Set whether or not all were sent, and joined before the assertion, which could otherwise
    // leave the function with the thread still running.
    done = true;
    scraper.join();
    ASSERT_TRUE(allSent) << queue.taken();
    EXPECT_EQ(failedScrapes, 0);
    // The wait above accepts 1000 or more; this exact count is what rules out a row sent twice.
    EXPECT_EQ(stub.requestCount(), 1000u) << "each row sent once";
    // Waited for, as the last request can reach the stub before the gateway has its answer and
    // counts the message.
    EXPECT_TRUE(gateway.waitFor(u"sms_relay_messages_sent_total"_s, 1000));
    EXPECT_EQ(gateway.value(uR"(sms_relay_requests_total{outcome="ok"})"_s), 1000);
    EXPECT_EQ(gateway.value(u"sms_relay_cycle_failures_total"_s), 0);
}

} // namespace
