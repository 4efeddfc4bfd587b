// How the gateways end, tried with the real programs as a service manager and
// an operator end them:
// - SIGTERM and SIGINT end multi-relay without writing config.ini, and
//   without waiting on it where the gateway may not write it;
// - a setting the program cannot run with ends it without a display, with
//   status 2 and before READY; with a display its error box stays;
// - wherever a cycle is, a connect that the database never answers or a
//   statement that waits for another session's lock, the stop ends the
//   program with status 0, runs no further cycle and leaves the row as the
//   gateway's promise says (the figures printed are the time from the signal
//   to the end).
#include "testkit/Desktop.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/NotifyListener.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/MultiRelayFolder.h"
#include "tests/system/MySqlRelayFolder.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int generousMs = 60000;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A gateway program copied into a folder of the test's own.
class GatewayCopy {
public:
    GatewayCopy(const char* builtProgram, const QString& name)
        : program_(folder_.filePath(name)) {
        if (!QFile::copy(QString::fromLatin1(builtProgram), program_))
            throw std::runtime_error("cannot copy " + name.toStdString());
    }

    QString program() const { return program_; }
    QString path(const QString& name) const { return folder_.filePath(name); }
    QString folder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QString program_;
};

QByteArray configIni(const QString& dbtype, const QString& connectionString,
                     const QString& sendSpeed, const testkit::StubSmsService& stub,
                     const QString& more = {}) {
    return (u"[config]\r\n; kept by the operator\r\ndbtype=%1\r\nConnecationstring=%2\r\n"
            u"send_speed=%3\r\nSMSGateway=%4/sys_port/gateway/\r\n%5"_s.arg(
                dbtype, connectionString, sendSpeed, stub.baseUrl(), more))
        .toUtf8();
}

// Sends the signal and waits for the end; the milliseconds it took.
qint64 stop(HeadlessProgram& program, int signal = SIGTERM) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(::kill(pid_t(program.pid()), signal), 0);
    EXPECT_TRUE(program.waitForExit(generousMs)) << program.transcript().toStdString();
    return clock.elapsed();
}

bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, generousMs);
}

class SignalStop : public testing::TestWithParam<int> {};

// An operator edits config.ini while the gateway runs, or keeps it from the
// gateway's account: the signal ends the gateway at once, and the file is as
// the operator left it.
TEST_P(SignalStop, EndsMultiRelayWithoutWritingOrWaitingOnConfigIni) {
    for (const bool gatewayMayWrite : {true, false}) {
        SCOPED_TRACE(gatewayMayWrite ? "config.ini writable" : "config.ini the operator's");
        testkit::StubSmsService stub;
        MultiRelayFolder gateway;
        const QString config = gateway.configPath();
        writeFile(config,
                  configIni(u"access"_s, gateway.queue().connectionString(), u"200"_s, stub));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, gateway.folder());
        // The gateway's own account may not write the folder nor the file.
        ASSERT_TRUE(QFile::setPermissions(gateway.folder(), QFileDevice::Permissions(0x7755)));
        const auto started =
            gatewayMayWrite ? std::make_unique<HeadlessProgram>(gateway.program(), environment)
                            : std::make_unique<HeadlessProgram>(
                                  u"/usr/bin/setpriv"_s, environment,
                                  QStringList{u"--reuid=nobody"_s, u"--regid=nogroup"_s,
                                              u"--clear-groups"_s, u"--"_s, gateway.program()});
        ASSERT_TRUE(started->waitForLine(echoedLine(u"启动成功.*"_s), generousMs))
            << started->transcript().toStdString();
        const QByteArray edited = configIni(u"access"_s, gateway.queue().connectionString(),
                                            u"9000"_s, stub, u"; edited\r\n"_s);
        writeFile(config, edited);

        stop(*started, GetParam());
        EXPECT_EQ(started->exitStatus(), 0) << started->transcript().toStdString();
        EXPECT_EQ(readFile(config), edited) << "the operator's edit is lost";
        EXPECT_FALSE(started->errorOutput().contains(u"Unable to write"_s))
            << started->transcript().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalStop, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& c) {
                             return std::string(c.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

// Without a display nobody can close the error box that a bad setting
// shows: the program says why on standard error and ends with status 2, so
// that a service manager neither waits for READY nor starts it again.
TEST(BadSetting, WithoutADisplayEndsTheProgramWithStatusTwoBeforeReady) {
    const struct {
        const char* what;
        QString more;       // config.ini's lines after its four keys
        QString connection; // Connecationstring; empty: the embedded database
        QString named;      // what standard error says
    } cases[] = {
        {"send_speed that is no number", {}, {}, u"'abc' is not a valid integer value; "_s},
        {"shared_queue that is neither 0 nor 1",
         u"shared_queue=yes\r\n"_s,
         {},
         u"'yes' is not a valid value of shared_queue (0 or 1); "_s},
        {"shared_queue on a driver that does not count changed rows", u"shared_queue=1\r\n"_s,
         u"Provider=MSDASQL.1;Extended Properties=\"Driver=/opt/other/libother.so;UID=a\""_s,
         u"cannot be used with Provider MSDASQL.1"_s},
        // The keys that came later pass through the same place.
        {"workers beyond 64",
         u"workers=65\r\n"_s,
         {},
         u"'65' is not a valid value of workers (1 to 64); "_s},
        {"max_rate that is no number",
         u"max_rate=fast\r\n"_s,
         {},
         u"'fast' is not a valid value of max_rate"_s},
        {"idle_pause below 0",
         u"idle_pause=-5\r\n"_s,
         {},
         u"'-5' is not a valid value of idle_pause"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::StubSmsService stub;
        MultiRelayFolder gateway;
        const bool badSpeed = c.more.isEmpty();
        writeFile(
            gateway.configPath(),
            configIni(u"access"_s,
                      c.connection.isEmpty() ? gateway.queue().connectionString() : c.connection,
                      badSpeed ? u"abc"_s : u"200"_s, stub, c.more));
        testkit::NotifyListener notify;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"NOTIFY_SOCKET"_s, notify.path());
        HeadlessProgram relay(gateway.program(), environment);
        ASSERT_TRUE(relay.waitForExit(generousMs)) << relay.transcript().toStdString();
        EXPECT_EQ(relay.exitStatus(), 2) << relay.transcript().toStdString();
        EXPECT_TRUE(relay.errorOutput().contains(c.named)) << relay.transcript().toStdString();
        EXPECT_TRUE(relay.errorOutput().contains(
            u"; %1 holds a setting that the program cannot run with, and without a screen to "
            u"show this on it ends (exit status 2)"_s.arg(gateway.configPath())))
            << relay.transcript().toStdString();
        EXPECT_FALSE(notify.received().contains(u"READY=1"_s));
        EXPECT_TRUE(relay.outputLines().isEmpty()) << relay.transcript().toStdString();
        EXPECT_EQ(stub.requestCount(), 0u);
    }
}

// On a desktop the design's error box shows the bad setting, and the
// program stays, idle, for the operator to read it.
TEST(BadSetting, WithADisplayShowsTheErrorBoxAndTheProgramStays) {
    testkit::StubSmsService stub;
    MultiRelayFolder gateway;
    writeFile(gateway.configPath(),
              configIni(u"access"_s, gateway.queue().connectionString(), u"abc"_s, stub));
    testkit::NotifyListener notify;
    testkit::Desktop desktop;
    QProcessEnvironment environment = desktop.environment();
    environment.insert(u"NOTIFY_SOCKET"_s, notify.path());
    QProcess relay;
    relay.setProcessEnvironment(environment);
    relay.start(gateway.program(), {});
    ASSERT_TRUE(relay.waitForStarted(generousMs));
    const auto errorBox = [&] {
        for (const auto& window : desktop.windowsOf(relay.processId()))
            if (window.mapped && window.name == u"multi-relay"_s)
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(errorBox)) << relay.readAllStandardError().toStdString();
    EXPECT_EQ(relay.state(), QProcess::Running);
    EXPECT_FALSE(notify.received().contains(u"READY=1"_s));
    relay.kill();
    relay.waitForFinished(generousMs);
}

// What a gateway's cycle waits on when the stop comes, set up for each
// edition on a MariaDB database of the test's own, and the stub SMS service.
struct EditionCase {
    const char* name;
    const char* path;
    bool atMostOnce; // multi-relay: the row is marked before its request
};

void PrintTo(const EditionCase& c, std::ostream* os) {
    *os << c.name;
}

class StopBound : public testing::TestWithParam<EditionCase> {
protected:
    QString name() const { return QString::fromLatin1(GetParam().name); }

    // The edition's folder with settings that reach the database by the
    // ODBC connection string (multi-relay, ado-relay-auto) or the db.ini
    // host (mysql-relay).
    void setUp(const QString& odbcConnectionString, const QString& mysqlHost,
               const testkit::QueueRow* due = nullptr) {
        if (name() == u"mysql-relay"_s) {
            testkit::QueueRow row = due ? *due : testkit::QueueRow{};
            mysqlRelay_ =
                std::make_unique<MySqlRelayFolder>(QString::fromLatin1(GetParam().path), row);
            program_ = mysqlRelay_->program();
            if (!mysqlHost.isEmpty())
                writeFile(
                    mysqlRelay_->dbIniPath(),
                    u"[MySQL]\r\nHostName=%1\r\nUser_Name=relay\r\n"_s.arg(mysqlHost).toUtf8());
            return;
        }
        copy_ = std::make_unique<GatewayCopy>(GetParam().path, name());
        program_ = copy_->program();
        if (name() == u"multi-relay"_s)
            writeFile(copy_->path(u"config.ini"_s),
                      configIni(u"mysql"_s, odbcConnectionString, u"100"_s, stub_));
        else
            testkit::writeDataLink(copy_->folder(), odbcConnectionString);
    }

    std::unique_ptr<HeadlessProgram> start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"http_proxy"_s, QString::fromLatin1(stub_.proxyUrl()));
        environment.insert(u"NOTIFY_SOCKET"_s, notify_.path());
        if (mysqlRelay_)
            environment = MySqlRelayFolder::environment(environment, stub_);
        return std::make_unique<HeadlessProgram>(program_, environment);
    }

    void report(const char* where, qint64 tookMs) const {
        std::printf("%s: from SIGTERM to its end %s: %lld ms\n", GetParam().name, where,
                    static_cast<long long>(tookMs));
    }

    testkit::StubSmsService stub_;
    testkit::NotifyListener notify_;
    std::unique_ptr<MySqlRelayFolder> mysqlRelay_;
    std::unique_ptr<GatewayCopy> copy_;
    QString program_;
};

// A database server that takes the connection and never says a word: the
// connect would wait for its bound (10 s), and a monitor edition would then
// run a further tick. The stop gives the connect up instead and says so.
TEST_P(StopBound, EndsTheProgramDuringAConnectThatIsNeverAnswered) {
    const testkit::SilentListener server(120s);
    setUp(u"Provider=MSDASQL.1;Extended Properties=\"Driver={MariaDB Unicode};Server=127.0.0.1;"
          u"Port=%1;Database=sms;UID=relay;PWD=secret\""_s.arg(server.port()),
          u"127.0.0.1:%1"_s.arg(server.port()));
    const auto gateway = start();
    ASSERT_TRUE(waitFor([&] { return server.connectionsMade() >= 1; }))
        << gateway->transcript().toStdString();

    const qint64 tookMs = stop(*gateway);
    report("during a connect", tookMs);
    EXPECT_EQ(gateway->exitStatus(), 0) << gateway->transcript().toStdString();
    EXPECT_TRUE(gateway->errorOutput().contains(u": the stop gives up after 4 s what is still "
                                                u"under way (connecting to "_s))
        << gateway->transcript().toStdString();
    EXPECT_EQ(server.connectionsMade(), 1) << "a further cycle ran after the stop";
    EXPECT_TRUE(notify_.received().contains(u"STOPPING=1"_s));
}

// Another session holds the due row's lock: multi-relay's mark, or a monitor
// edition's write-back after its request, waits for it (up to 20 s). The
// stop has the server cancel the statement: once the lock is let go, nothing
// is carried out behind the gateway's back, and the row stays due; for
// multi-relay no request was made.
TEST_P(StopBound, EndsTheProgramDuringAStatementThatWaitsForALockAndLeavesTheRowDue) {
    stub_.respondWith(200, "100");
    testkit::QueueRow due;
    due.intime = u"2020-01-01 10:00:00"_s;
    std::unique_ptr<testkit::QueueDatabase> odbcQueue;
    if (name() != u"mysql-relay"_s) {
        odbcQueue = std::make_unique<testkit::QueueDatabase>(testkit::Backend::MariaDbOdbc);
        odbcQueue->insert(due);
    }
    setUp(odbcQueue ? odbcQueue->connectionString() : QString(), QString(), &due);
    testkit::QueueDatabase& queue = odbcQueue ? *odbcQueue : mysqlRelay_->queue();
    auto lock = queue.holdLock(
        {u"START TRANSACTION"_s, u"SELECT id FROM sendlist WHERE id=1 FOR UPDATE"_s}, 120s);
    const auto waiting = [&] {
        return queue
                   .scalar(u"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                           u"DB = DATABASE() AND INFO LIKE 'update%sendlist%'"_s)
                   .toInt() > 0;
    };
    const auto gateway = start();
    ASSERT_TRUE(waitFor(waiting)) << gateway->transcript().toStdString();

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(pid_t(gateway->pid()), SIGTERM), 0);
    // The lock is let go once the program has ended, or at the latest while
    // the statement would still wait for it: a statement the stop abandoned
    // to the server is then carried out.
    gateway->waitForExit(15000);
    const qint64 tookMs = clock.elapsed();
    lock->release();
    ASSERT_TRUE(gateway->waitForExit(generousMs)) << gateway->transcript().toStdString();
    report("during a statement that waits for a lock", tookMs);
    EXPECT_EQ(gateway->exitStatus(), 0) << gateway->transcript().toStdString();
    EXPECT_FALSE(gateway->errorOutput().contains(u"the stop gives up"_s))
        << "the statement was cancelled, the stop went in order: "
        << gateway->transcript().toStdString();
    EXPECT_TRUE(waitFor([&] { return !waiting(); }));
    EXPECT_EQ(queue.rows(u"SELECT vtag, sendvtag FROM sendlist"_s),
              QStringList{u"0|as inserted"_s});
    EXPECT_EQ(stub_.requestCount(), GetParam().atMostOnce ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Gateways, StopBound,
    testing::Values(EditionCase{"multi-relay", RELAY_MULTI_RELAY_PROGRAM, true},
                    EditionCase{"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM, false},
                    EditionCase{"ado-relay-auto", RELAY_ADO_RELAY_AUTO_PROGRAM, false}),
    [](const testing::TestParamInfo<EditionCase>& c) {
        QString name = QString::fromLatin1(c.param.name);
        return name.remove(u'-').toStdString();
    });

} // namespace
