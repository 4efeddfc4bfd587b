#include "PrivateMariaDb.h"

#include "TestDatabases.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

// The server programs live in /usr/sbin, which a user's PATH may leave out.
QString program(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (found.isEmpty())
        throw std::runtime_error(name.toStdString() +
                                 " is not installed: install mariadb-server and mariadb-client "
                                 "(scripts/setup.sh)");
    return found;
}

// mariadbd refuses to run as root unless told to, and only root may tell it.
QStringList userOption() {
    return geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList{};
}

struct Run {
    int exitCode;
    QString output;
    QString errors;
};

Run run(const QString& name, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program(name), arguments);
    if (!process.waitForStarted(generousMs))
        throw std::runtime_error(name.toStdString() + " does not start");
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(generousMs)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error(name.toStdString() + " does not end");
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

PrivateMariaDb::PrivateMariaDb(int tcpPort)
    : tcpPort_(tcpPort) {
    if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("tmp")))
        throw std::runtime_error("cannot make a folder for the private MariaDB server");
    const Run install = run(QStringLiteral("mariadb-install-db"),
                            QStringList{QStringLiteral("--no-defaults")} + userOption() +
                                QStringList{u"--datadir="_s + path(QStringLiteral("data")),
                                            u"--tmpdir="_s + path(QStringLiteral("tmp")),
                                            QStringLiteral("--skip-test-db"),
                                            QStringLiteral("--skip-name-resolve")});
    if (install.exitCode != 0)
        throw std::runtime_error("mariadb-install-db failed: " +
                                 (install.output + install.errors).toStdString());
    start();
}

PrivateMariaDb::~PrivateMariaDb() {
    stop();
}

QString PrivateMariaDb::path(const QString& name) const {
    return dir_.filePath(name);
}

QString PrivateMariaDb::socketPath() const {
    return path(QStringLiteral("mysqld.sock"));
}

bool PrivateMariaDb::answers() const {
    return run(QStringLiteral("mariadb-admin"),
               {QStringLiteral("--no-defaults"), u"--socket="_s + socketPath(),
                QStringLiteral("--user=root"), QStringLiteral("ping")})
               .exitCode == 0;
}

void PrivateMariaDb::start() {
    if (running())
        return;
    server_.setProcessChannelMode(QProcess::ForwardedChannels);
    // The server ends with the test, also when the test is killed.
    server_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    const QStringList network =
        tcpPort_ > 0 ? QStringList{u"--port=%1"_s.arg(tcpPort_), u"--bind-address=127.0.0.1"_s}
                     : QStringList{u"--skip-networking"_s};
    server_.start(program(QStringLiteral("mariadbd")),
                  QStringList{QStringLiteral("--no-defaults")} + userOption() + network +
                      QStringList{u"--datadir="_s + path(QStringLiteral("data")),
                                  u"--tmpdir="_s + path(QStringLiteral("tmp")),
                                  u"--socket="_s + socketPath(),
                                  QStringLiteral("--skip-name-resolve"),
                                  QStringLiteral("--character-set-server=utf8mb4"),
                                  QStringLiteral("--collation-server=utf8mb4_general_ci"),
                                  u"--pid-file="_s + path(QStringLiteral("mysqld.pid")),
                                  u"--log-error="_s + path(QStringLiteral("error.log"))});
    // Polled until it answers, for as long as a slow machine may need.
    const QDeadlineTimer deadline(generousMs);
    while (running() && !answers() && !deadline.hasExpired())
        QThread::msleep(100);
    if (!running() || !answers()) {
        QFile log(path(QStringLiteral("error.log")));
        const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll())
                                                           : QStringLiteral("(no error log)");
        stop();
        throw std::runtime_error("the private MariaDB server did not start:\n" +
                                 text.toStdString());
    }
}

std::unique_ptr<BoundedHold> PrivateMariaDb::freeze(std::chrono::milliseconds longest) {
    const pid_t pid = pid_t(server_.processId());
    if (pid <= 0)
        throw std::runtime_error("the private MariaDB server is not running");
    return std::make_unique<BoundedHold>([pid] { kill(pid, SIGSTOP); },
                                         [pid] { kill(pid, SIGCONT); }, longest);
}

void PrivateMariaDb::stop() {
    if (!running())
        return;
    kill(pid_t(server_.processId()), SIGCONT); // a frozen server cannot end
    server_.terminate();
    if (!server_.waitForFinished(generousMs)) {
        server_.kill();
        server_.waitForFinished();
    }
}

QString PrivateMariaDb::sql(const QString& statements) const {
    const Run client = run(QStringLiteral("mariadb"),
                           {QStringLiteral("--no-defaults"), u"--socket="_s + socketPath(),
                            QStringLiteral("--user=root"), QStringLiteral("--batch"),
                            QStringLiteral("--skip-column-names")},
                           statements.toUtf8());
    if (client.exitCode != 0)
        throw std::runtime_error("mariadb: " + client.errors.toStdString());
    return client.output.trimmed();
}

void PrivateMariaDb::createQueueDatabase() const {
    QString setup = u"CREATE DATABASE queue CHARACTER SET utf8mb4;"_s;
    for (const QString& host : {u"localhost"_s, u"127.0.0.1"_s})
        setup += u"CREATE USER 'gateway'@'%1' IDENTIFIED BY 'gateway-test';"
                 "GRANT ALL ON queue.* TO 'gateway'@'%1';"_s.arg(host);
    setup += u"USE queue;"_s;
    for (const QString& statement : ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        setup += statement + u';';
    sql(setup);
}

QString PrivateMariaDb::dbIni(const QString& hostName) {
    return u"[MySQL]\nHostName=%1\nDatabase=queue\nUser_Name=gateway\nPassword=gateway-test\n"_s
        .arg(hostName);
}
