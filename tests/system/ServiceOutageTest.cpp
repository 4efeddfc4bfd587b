// What an outage of the SMS service costs, with the gateway programs as they
// are built, run without a display against a queue on the shared MariaDB
// server: a request that never reached the service (nothing listens, the name
// never resolves, the TLS handshake is refused) or that it answered with "not
// now" leaves its row due and holds the queue, and the held rows go once the
// service is back, each once; a request that reached it without an answer is
// taken once; a stop before, during and after the mark loses nothing.
#include "testkit/LoopbackPorts.h"
#include "testkit/QueueDatabase.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int generousMs = 60000;

enum class Kind { MultiRelay, MySqlRelay, AdoRelayAuto };

struct GatewayCase {
    const char* name;
    const char* path;
    Kind kind;
};

void PrintTo(const GatewayCase& c, std::ostream* os) {
    *os << c.name;
}

const GatewayCase multiRelay{"multi-relay", RELAY_MULTI_RELAY_PROGRAM, Kind::MultiRelay};
const GatewayCase mysqlRelay{"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM, Kind::MySqlRelay};
const GatewayCase adoRelayAuto{"ado-relay-auto", RELAY_ADO_RELAY_AUTO_PROGRAM, Kind::AdoRelayAuto};

// Where the gateway's requests go: through this proxy (empty: none), or for
// multi-relay to this SMSGateway (empty: the build's default).
struct Route {
    QString proxy;
    QString smsGateway;
};

QString proxyAt(int port) {
    return u"http://127.0.0.1:%1"_s.arg(port);
}

// A gateway program copied into a folder of its own, its settings naming the
// queue, started without a display.
class Gateway {
public:
    Gateway(const GatewayCase& gateway, testkit::QueueDatabase& queue, const Route& route) {
        const QString path = QDir(folder_.path()).filePath(QString::fromLatin1(gateway.name));
        if (!QFile::copy(QString::fromLatin1(gateway.path), path))
            throw std::runtime_error(std::string("cannot copy ") + gateway.path);
        const testkit::ScratchDatabase& db = queue.server();
        switch (gateway.kind) {
        case Kind::MultiRelay:
            write(u"config.ini"_s,
                  u"[config]\ndbtype=mysql\nConnecationstring=%1\nsend_speed=100\n%2"_s.arg(
                      queue.connectionString(), route.smsGateway.isEmpty()
                                                    ? QString()
                                                    : u"SMSGateway="_s + route.smsGateway + u'\n'));
            break;
        case Kind::MySqlRelay:
            write(u"db.ini"_s, u"[MySQL]\nDatabase=%1\nUser_Name=%2\nPassword=%3\n"_s.arg(
                                   db.name(), db.login().user, db.login().password));
            break;
        case Kind::AdoRelayAuto:
            testkit::writeDataLink(folder_.path(), queue.connectionString());
            break;
        }
        // Without the caller's proxies: the test's main removed them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MYSQL_UNIX_PORT"_s, testkit::mariaDbSocket());
        if (!route.proxy.isEmpty())
            environment.insert(u"http_proxy"_s, route.proxy);
        program_ = std::make_unique<HeadlessProgram>(path, environment);
        name_ = QString::fromLatin1(gateway.name);
    }

    HeadlessProgram& program() { return *program_; }
    std::string transcript() { return program_->transcript().toStdString(); }

    // Lines of standard error that match, after "<time> <program>: ".
    qsizetype notes(const QString& pattern) {
        return program_->errorLinesMatching(noteLine(name_, pattern));
    }
    bool waitForNote(const QString& pattern, int timeoutMs = generousMs) {
        return QTest::qWaitFor([&] { return notes(pattern) > 0; }, timeoutMs);
    }

private:
    void write(const QString& name, const QString& text) {
        QFile file(folder_.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write " + name.toStdString());
    }

    QTemporaryDir folder_;
    QString name_;
    std::unique_ptr<HeadlessProgram> program_;
};

// Whether the process is setting up a connection to 127.0.0.1:port (its SYN
// sent), as the kernel lists its sockets.
bool connectingTo(qint64 pid, int port) {
    QSet<QByteArray> sockets;
    const QDir fds(u"/proc/%1/fd"_s.arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(u"socket:["_s))
            sockets.insert(target.section(u'[', 1).chopped(1).toLatin1());
    }
    QFile tcp(u"/proc/%1/net/tcp"_s.arg(pid));
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    const QByteArray remote = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields[2].endsWith(":" + remote) && fields[3] == "02" &&
            sockets.contains(fields[9]))
            return true;
    }
    return false;
}

class ServiceOutage : public testing::TestWithParam<GatewayCase> {
protected:
    int taken() { return queue.scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1"_s).toInt(); }
    QStringList rows() {
        return queue.rows(u"SELECT id, vtag, sendvtag FROM sendlist ORDER BY id"_s);
    }
    // The msg of each request the stub received, in order.
    static QStringList sentMessages(const testkit::StubSmsService& stub) {
        static const QRegularExpression content(u"content=(m\\d+)&"_s);
        QStringList sent;
        for (const auto& request : stub.requests())
            sent << content.match(QString::fromStdString(request.target)).captured(1);
        return sent;
    }
    bool isMultiRelay() const { return GetParam().kind == Kind::MultiRelay; }

    testkit::QueueDatabase queue{testkit::Backend::MariaDbOdbc};
};

// Nothing listens where the service should be: every row stays due, the hold
// is noted once, and once a service listens there the held rows go, oldest
// first, each once.
TEST_P(ServiceOutage, AServiceThatCannotBeReachedCostsNoMessage) {
    const int port = testkit::freeLoopbackPort();
    queue.insertDue(3);
    Gateway gateway(GetParam(), queue, {proxyAt(port), {}});
    ASSERT_TRUE(gateway.waitForNote(u"SMS service cannot be reached: .+; the queue is held, the "
                                    u"next attempt in 1 s, growing to 60 s"_s))
        << gateway.transcript();
    QTest::qWait(2500); // a further attempt or two
    EXPECT_EQ(taken(), 0) << gateway.transcript();
    EXPECT_EQ(rows(),
              (QStringList{u"1|0|as inserted"_s, u"2|0|as inserted"_s, u"3|0|as inserted"_s}));

    testkit::StubSmsService service(port);
    service.respondWith(200, "0,back");
    const QStringList sent = {u"1|1|0,back"_s, u"2|1|0,back"_s, u"3|1|0,back"_s};
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == sent; }, generousMs))
        << gateway.transcript();
    EXPECT_EQ(sentMessages(service), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s}));
    EXPECT_TRUE(gateway.waitForNote(u"SMS service reachable again after \\d+ s; 3 messages were "
                                    u"held"_s))
        << gateway.transcript();
    EXPECT_EQ(gateway.notes(u"SMS service cannot be reached: .+"_s), 1) << gateway.transcript();
}

// The build's service host is a name that never resolves.
TEST_P(ServiceOutage, ANameThatNeverResolvesLeavesTheRowDue) {
    queue.insertDue(1);
    Gateway gateway(GetParam(), queue, {});
    ASSERT_TRUE(gateway.waitForNote(u"SMS service cannot be reached: Could not resolve host: "
                                    u".+; the queue is held, .+"_s))
        << gateway.transcript();
    EXPECT_EQ(rows(), QStringList{u"1|0|as inserted"_s});
}

// "Not now": 503 with a Retry-After of 2 s, then 429 without one; the row
// stays due through both and goes once, with the answer that came at last.
TEST_P(ServiceOutage, NotNowLeavesTheRowDueUntilTheServiceTakesIt) {
    testkit::StubSmsService service;
    std::mutex timesMutex;
    std::vector<std::chrono::steady_clock::time_point> times;
    service.setResponder([&](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(timesMutex);
        times.push_back(std::chrono::steady_clock::now());
        if (times.size() == 1) {
            response.status = 503;
            response.set_header("Retry-After", "2");
        } else if (times.size() == 2) {
            response.status = 429;
        } else {
            response.set_content("0,taken", "text/plain");
        }
    });
    queue.insertDue(1);
    Gateway gateway(GetParam(), queue, {QString::fromLatin1(service.proxyUrl()), {}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rows() == QStringList{u"1|1|0,taken"_s}; }, generousMs))
        << gateway.transcript();
    EXPECT_EQ(service.requestCount(), 3u);
    const std::lock_guard lock(timesMutex);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[1] - times[0], 1900ms) << "the next request waits what the service asked";
    EXPECT_EQ(gateway.notes(u"SMS service says not now \\(HTTP 503\\): the queue is held, the "
                            u"next attempt in 2 s, as it asked"_s),
              1)
        << gateway.transcript();
}

// A request that reached the service, which closed the connection without an
// answer: taken once, with an empty answer, and not sent again.
TEST_P(ServiceOutage, ARequestTheServiceTookWithoutAnAnswerIsTakenOnce) {
    testkit::HangUpService service;
    queue.insertDue(1);
    Gateway gateway(GetParam(), queue, {QString::fromLatin1(service.baseUrl()), {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == QStringList{u"1|1|"_s}; }, generousMs))
        << gateway.transcript();
    QTest::qWait(4000);
    EXPECT_EQ(service.requestCount(), 1);
}

// A stop while the connection to the service is still being made: nothing
// was written, so the row stays due (multi-relay undoes its mark).
TEST_P(ServiceOutage, AStopBeforeTheRequestWasWrittenLeavesTheRowDue) {
    const testkit::SilentListener nobody(60s, testkit::SilentListener::Kind::Unanswered);
    queue.insertDue(1);
    Gateway gateway(GetParam(), queue, {proxyAt(nobody.port()), {}});
    // Once the program runs (its start line is out), its own connection.
    ASSERT_TRUE(gateway.program().waitForLine(echoedLine(u"启动成功.*"_s), generousMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return connectingTo(gateway.program().pid(), nobody.port()); }, generousMs))
        << gateway.transcript();
    gateway.program().terminate();
    ASSERT_TRUE(gateway.program().waitForExit(10000)) << gateway.transcript();
    EXPECT_EQ(gateway.program().exitStatus(), 0);
    EXPECT_EQ(rows(), QStringList{u"1|0|as inserted"_s});
    EXPECT_EQ(gateway.notes(u"stopping: row id 1 was in hand; nothing was sent; the row stays "
                            u"due"_s),
              1)
        << gateway.transcript();
}

// A stop while the service is answering: multi-relay lets a sent request
// bring its answer home within its grace; the monitor editions abandon it,
// and the row, still due, goes again at the next start.
TEST_P(ServiceOutage, AStopDuringARequestLosesNothing) {
    testkit::StubSmsService service;
    service.holdAnswers("0,late", 30s);
    queue.insertDue(1);
    Gateway gateway(GetParam(), queue, {QString::fromLatin1(service.proxyUrl()), {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount() == 1; }, generousMs))
        << gateway.transcript();
    gateway.program().terminate();
    if (isMultiRelay()) {
        QTest::qWait(500);
        service.releaseHeldAnswers();
    }
    ASSERT_TRUE(gateway.program().waitForExit(15000)) << gateway.transcript();
    service.releaseHeldAnswers();
    EXPECT_EQ(gateway.program().exitStatus(), 0);
    if (isMultiRelay()) {
        EXPECT_EQ(rows(), QStringList{u"1|1|0,late"_s});
        EXPECT_EQ(gateway.notes(u"stopping: row id 1 was in hand; it was sent and its answer "
                                u"stored"_s),
                  1)
            << gateway.transcript();
    } else {
        EXPECT_EQ(rows(), QStringList{u"1|0|as inserted"_s});
        EXPECT_EQ(gateway.notes(u"stopping: row id 1 was in hand; its request was abandoned; the "
                                u"row stays due and is sent again at the next start"_s),
                  1)
            << gateway.transcript();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gateways, ServiceOutage, testing::Values(multiRelay, mysqlRelay, adoRelayAuto),
    [](const auto& instance) {
        return QString::fromLatin1(instance.param.name).remove(u'-').toStdString();
    });

// multi-relay's SMSGateway may be https: a handshake it refuses (here: the
// service does not speak TLS) never reached the service.
TEST(ServiceOutageMultiRelay, ATlsHandshakeRefusedLeavesTheRowDue) {
    testkit::QueueDatabase queue{testkit::Backend::MariaDbOdbc};
    testkit::QueueRow row;
    queue.insert(row);
    testkit::StubSmsService service;
    Gateway gateway(multiRelay, queue,
                    {{}, u"https://127.0.0.1:%1/sys_port/gateway/"_s.arg(service.port())});
    ASSERT_TRUE(gateway.waitForNote(u"SMS service cannot be reached: .+; the queue is held, .+"_s))
        << gateway.transcript();
    EXPECT_EQ(queue.rows(u"SELECT id, vtag, sendvtag FROM sendlist"_s),
              QStringList{u"1|0|as inserted"_s});
    EXPECT_EQ(service.requestCount(), 0u);
}

// A stop while multi-relay's mark waits for a lock another program holds:
// once the mark is through, the stop undoes it, and nothing is sent.
TEST(ServiceOutageMultiRelay, AStopWhileTheMarkWaitsOnALockLeavesTheRowDue) {
    testkit::QueueDatabase queue{testkit::Backend::MariaDbOdbc};
    testkit::QueueRow row;
    queue.insert(row);
    testkit::StubSmsService service;
    auto lock =
        queue.holdLock({u"BEGIN"_s, u"SELECT id FROM sendlist WHERE id = 1 FOR UPDATE"_s}, 60s);
    Gateway gateway(multiRelay, queue, {QString::fromLatin1(service.proxyUrl()), {}});
    // The gateway's session, under the queue's login, waits in its mark.
    const QString waits = u"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                          u"'%update sendlist set vtag=1 where id=1%' AND ID <> CONNECTION_ID()"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.scalar(waits).toInt() > 0; }, generousMs))
        << gateway.transcript();
    gateway.program().terminate();
    QTest::qWait(1000);
    lock.reset();
    ASSERT_TRUE(gateway.program().waitForExit(15000)) << gateway.transcript();
    EXPECT_EQ(gateway.program().exitStatus(), 0);
    EXPECT_EQ(queue.rows(u"SELECT id, vtag, sendvtag FROM sendlist"_s),
              QStringList{u"1|0|as inserted"_s});
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(gateway.notes(u"stopping: row id 1 was in hand; nothing was sent; the row stays "
                            u"due"_s),
              1)
        << gateway.transcript();
}

} // namespace
