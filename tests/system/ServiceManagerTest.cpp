// The gateways as a service manager runs them, with the real programs started
// as on a machine without a screen and NOTIFY_SOCKET naming a datagram socket
// of the test's own: READY=1 once monitoring runs, WATCHDOG=1 after every
// cycle or tick, and SIGTERM ends a gateway with exit status 0, also while its
// request waits for the SMS service, leaving the row as the program promises.
#include "testkit/NotifyListener.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/MySqlRelayFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

struct ProgramCase {
    const char* name;
    const char* path;
    // At most once: the row is marked before its request, and an abandoned
    // request counts as one without an answer. At least once: the row stays
    // due for the next start.
    bool atMostOnce;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

// The stub's answer, held back until the object ends (a minute at most), so
// that a request stays under way as long as the test needs.
class HeldAnswer {
public:
    explicit HeldAnswer(testkit::StubSmsService& stub) {
        stub.setResponder(
            [released = released_](const httplib::Request&, httplib::Response& response) {
                for (int waited = 0; waited < generousMs && !*released; waited += 50)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                response.set_content("100", "text/plain");
            });
    }
    ~HeldAnswer() { *released_ = true; }
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

// A gateway copied into a folder of its own with one due row in its queue
// and its settings reaching the stub SMS service: mysql-relay's queue on the
// shared MariaDB server (MySqlRelayFolder), the others' in their embedded
// database file.
class ServiceManager : public testing::TestWithParam<ProgramCase> {
protected:
    ServiceManager() {
        testkit::QueueRow due;
        due.intime = u"2020-01-01 10:00:00"_s;
        if (name() == u"mysql-relay"_s) {
            mysqlRelay_ =
                std::make_unique<MySqlRelayFolder>(QString::fromLatin1(GetParam().path), due);
            path_ = mysqlRelay_->program();
            return;
        }
        embedded_ = std::make_unique<testkit::QueueDatabase>(
            testkit::Backend::Embedded, testkit::QueueDatabase::Place{folder_.path()});
        embedded_->insert(due);
        path_ = folder_.filePath(name());
        if (!QFile::copy(QString::fromLatin1(GetParam().path), path_))
            throw std::runtime_error("cannot copy " + name().toStdString());
        if (name() == u"multi-relay"_s) {
            QFile config(folder_.filePath(u"config.ini"_s));
            const QString text =
                u"[config]\ndbtype=access\nConnecationstring="_s + embedded_->connectionString() +
                u"\nsend_speed=100\nSMSGateway="_s + stub_.baseUrl() + u"/sys_port/gateway/\n"_s;
            if (!config.open(QIODevice::WriteOnly) || config.write(text.toUtf8()) < 0)
                throw std::runtime_error("cannot write config.ini");
        } else {
            testkit::writeDataLink(folder_.path(), embedded_->connectionString());
        }
    }

    QString name() const { return QString::fromLatin1(GetParam().name); }
    testkit::QueueDatabase& queue() { return mysqlRelay_ ? mysqlRelay_->queue() : *embedded_; }

    // The environment of a run without a screen. The editions of the window
    // timer send to the build's fixed host: through the stub.
    QProcessEnvironment environment() const {
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        base.insert(u"http_proxy"_s, QString::fromLatin1(stub_.proxyUrl()));
        return mysqlRelay_ ? MySqlRelayFolder::environment(base, stub_) : base;
    }

    std::unique_ptr<HeadlessProgram> start() {
        QProcessEnvironment withSocket = environment();
        withSocket.insert(u"NOTIFY_SOCKET"_s, notify_.path());
        return std::make_unique<HeadlessProgram>(path_, withSocket);
    }

    // SIGTERM, then the program's end; the milliseconds it took.
    qint64 terminate(HeadlessProgram& program) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
        EXPECT_TRUE(program.waitForExit(generousMs)) << program.transcript().toStdString();
        return clock.elapsed();
    }

    // STOPPING=1 once, and after it at most the ping of the cycle that was
    // under way.
    void expectStopping() {
        const QStringList received = notify_.received();
        const qsizetype stopping = received.indexOf(u"STOPPING=1"_s);
        ASSERT_GE(stopping, 0) << received.join(u' ').toStdString();
        const QStringList after = received.mid(stopping);
        EXPECT_LE(after.size(), 2) << received.join(u' ').toStdString();
        if (after.size() == 2) {
            EXPECT_EQ(after.last().toStdString(), "WATCHDOG=1");
        }
    }

    QTemporaryDir folder_;
    testkit::StubSmsService stub_;
    std::unique_ptr<MySqlRelayFolder> mysqlRelay_;
    std::unique_ptr<testkit::QueueDatabase> embedded_;
    testkit::NotifyListener notify_;
    QString path_;
};

TEST_P(ServiceManager, ReadyWhenMonitoringStartsThenAWatchdogPingAfterEveryCycle) {
    stub_.respondWith(200, "100");
    const auto gateway = start();

    ASSERT_TRUE(notify_.waitFor(u"WATCHDOG=1"_s, 3, generousMs))
        << notify_.received().join(u' ').toStdString() << "\n"
        << gateway->transcript().toStdString();
    const QStringList received = notify_.received();
    EXPECT_EQ(received.first(), u"READY=1"_s);
    EXPECT_EQ(received.count(u"READY=1"_s), 1) << received.join(u' ').toStdString();
    EXPECT_EQ(received.count(u"WATCHDOG=1"_s), received.size() - 1)
        << received.join(u' ').toStdString();
    // The cycles around the pings are the gateway's real ones: the row went out.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return queue().scalar(u"SELECT vtag FROM sendlist"_s).toInt() == 1; }, generousMs));
    EXPECT_EQ(stub_.requestCount(), 1u);

    terminate(*gateway);
    EXPECT_EQ(gateway->exitStatus(), 0) << gateway->transcript().toStdString();
    expectStopping();
}

TEST_P(ServiceManager, SigtermDuringARequestEndsTheGatewayWithStatusZeroAndKeepsTheRowsPromise) {
    const HeldAnswer held(stub_);
    const auto gateway = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stub_.requestCount() == 1; }, generousMs))
        << gateway->transcript().toStdString();

    const qint64 tookMs = terminate(*gateway);
    EXPECT_EQ(gateway->exitStatus(), 0) << gateway->transcript().toStdString();
    // Ended while the service still held its answer: the request was abandoned.
    EXPECT_LT(tookMs, generousMs);
    std::printf("%s: from SIGTERM to its end during a request: %lld ms\n", GetParam().name,
                static_cast<long long>(tookMs));
    expectStopping();
    if (GetParam().atMostOnce) {
        // Marked before its request, no answer kept: vtag 1, sendvtag empty.
        EXPECT_EQ(queue().rows(u"SELECT vtag, sendvtag FROM sendlist"_s), QStringList{u"1|"_s});
    } else {
        // Unanswered, it stays due: the next start sends it.
        EXPECT_EQ(queue().rows(u"SELECT vtag, sendvtag FROM sendlist"_s),
                  QStringList{u"0|as inserted"_s});
        EXPECT_TRUE(gateway->errorOutput().contains(u"was abandoned; the row stays due"_s))
            << gateway->transcript().toStdString();
    }
}

TEST_P(ServiceManager, WithoutNotifySocketItRunsAsBeforeAndSigtermStillEndsItWithStatusZero) {
    stub_.respondWith(200, "100");
    HeadlessProgram gateway(path_, environment());
    ASSERT_TRUE(gateway.waitForLine(echoedLine(u".*(启动成功|启动监控成功).*"_s), generousMs))
        << gateway.transcript().toStdString();
    terminate(gateway);
    EXPECT_EQ(gateway.exitStatus(), 0) << gateway.transcript().toStdString();
    EXPECT_TRUE(notify_.received().isEmpty());
}

const ProgramCase programs[] = {
    {"multi-relay", RELAY_MULTI_RELAY_PROGRAM, true},
    {"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM, false},
    {"ado-relay-auto", RELAY_ADO_RELAY_AUTO_PROGRAM, false},
};
INSTANTIATE_TEST_SUITE_P(Gateways, ServiceManager, testing::ValuesIn(programs),
                         [](const auto& param) {
                             QString name = QString::fromLatin1(param.param.name);
                             return name.remove(u'-').toStdString();
                         });

} // namespace
