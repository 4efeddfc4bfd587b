#include "KillableMariaDb.h"

#include "RunLog.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 120000;

// The server programs live in /usr/sbin, which a PATH may leave out.
QString program(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {u"/usr/sbin"_s, u"/usr/bin"_s});
    if (found.isEmpty())
        throw std::runtime_error(name.toStdString() +
                                 " is not installed: install mariadb-server (scripts/setup.sh)");
    return found;
}

QString tail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"(no log at %1)"_s.arg(path);
    const QByteArray text = file.readAll();
    return QString::fromUtf8(text.right(3000));
}

} // namespace

KillableMariaDb::KillableMariaDb(const QString& folder, int port, RunLog& log)
    : folder_(folder)
    , port_(port)
    , log_(log) {
    if (geteuid() != 0)
        throw std::runtime_error("the run's MariaDB server is started as root: run as root");
    QDir().mkpath(folder_ + u"/tmp"_s);
    ChildProcess install;
    install.start(program(u"mariadb-install-db"_s),
                  {u"--no-defaults"_s, u"--user=root"_s, u"--datadir="_s + folder_ + u"/data"_s,
                   u"--skip-test-db"_s, u"--skip-name-resolve"_s},
                  environmentWith({}), folder_, folder_ + u"/install.log"_s);
    if (!install.waitFinished(generousMs) || !WIFEXITED(install.status()) ||
        WEXITSTATUS(install.status()) != 0)
        throw std::runtime_error("mariadb-install-db failed:\n" +
                                 tail(folder_ + u"/install.log"_s).toStdString());
    start();
}

KillableMariaDb::~KillableMariaDb() {
    stop();
}

QString KillableMariaDb::socketPath() const {
    return folder_ + u"/mysqld.sock"_s;
}

QString KillableMariaDb::errorLogPath() const {
    return folder_ + u"/error.log"_s;
}

bool KillableMariaDb::answers() const {
    const QString name = u"server_ping"_s;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QMYSQL"_s, name);
        db.setUserName(u"root"_s);
        db.setConnectOptions(u"UNIX_SOCKET=%1;MYSQL_OPT_CONNECT_TIMEOUT=2"_s.arg(socketPath()));
        ok = db.open();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void KillableMariaDb::start() {
    std::lock_guard lock(mutex_);
    if (server_.running())
        return;
    server_.start(program(u"mariadbd"_s),
                  {u"--no-defaults"_s, u"--user=root"_s, u"--datadir="_s + folder_ + u"/data"_s,
                   u"--tmpdir="_s + folder_ + u"/tmp"_s, u"--socket="_s + socketPath(),
                   u"--port=%1"_s.arg(port_), u"--bind-address=127.0.0.1"_s,
                   u"--skip-name-resolve"_s, u"--character-set-server=utf8mb4"_s,
                   u"--collation-server=utf8mb4_general_ci"_s, u"--max-connections=300"_s,
                   u"--sql-mode=STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,"
                   "NO_ENGINE_SUBSTITUTION"_s,
                   u"--pid-file="_s + folder_ + u"/mysqld.pid"_s,
                   u"--log-error="_s + errorLogPath()},
                  environmentWith({}), folder_, folder_ + u"/stdout.log"_s);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(generousMs);
    while (server_.running() && std::chrono::steady_clock::now() < deadline) {
        if (answers()) {
            if (starts_++ > 0)
                log_.record(databaseUpEvent, u"pid %1"_s.arg(server_.pid()));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    server_.kill();
    throw std::runtime_error("the run's MariaDB server did not start:\n" +
                             tail(errorLogPath()).toStdString());
}

bool KillableMariaDb::killIfUp(const QString& why) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !server_.running())
        return false;
    const pid_t pid = server_.pid();
    server_.kill();
    frozen_ = false;
    log_.record(databaseKilledEvent, u"pid %1, %2"_s.arg(pid).arg(why));
    return true;
}

bool KillableMariaDb::up() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    return lock.owns_lock() && server_.running();
}

bool KillableMariaDb::freeze(const QString& why) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || frozen_ || !server_.signal(SIGSTOP))
        return false;
    frozen_ = true;
    log_.record(databaseFrozenEvent, u"pid %1, %2"_s.arg(server_.pid()).arg(why));
    return true;
}

void KillableMariaDb::thaw() {
    std::lock_guard lock(mutex_);
    if (!frozen_)
        return;
    frozen_ = false;
    if (server_.signal(SIGCONT))
        log_.record(databaseThawedEvent, u"pid %1"_s.arg(server_.pid()));
}

void KillableMariaDb::stop() {
    std::lock_guard lock(mutex_);
    // A stopped process takes SIGTERM only once it runs again.
    if (std::exchange(frozen_, false))
        server_.signal(SIGCONT);
    server_.stop(60000);
}
