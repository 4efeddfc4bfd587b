/*
 * Installs a MariaDB data folder, runs mariadbd on it as a child process and administers it
 * through the command line client. The constructor prepares the folder and ends in start(), which
 * polls answers() until a login over the socket succeeds. The data stays in the folder, so start()
 * after stop() or kill() finds it again. The paths of data, socket and logs derive from folder_,
 * which must therefore be set before anything is launched. Failures are thrown as runtime_error,
 * with the end of a log or the client's own message where there is one.
 */
#include "testkit/PrivateMariaDb.h"

#include "testkit/DdlStatements.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testkit {

namespace {

constexpr int generousMs = 120000;

// The server programs live in /usr/sbin, which a user's PATH may leave out.
QString program(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {u"/usr/sbin"_s, u"/usr/bin"_s});
    if (found.isEmpty())
        throw std::runtime_error(name.toStdString() +
                                 " is not installed: install mariadb-server and mariadb-client "
                                 "(scripts/setup.sh)");
    return found;
}

// mariadbd refuses to run as root unless told to, and only root may tell it.
QStringList userOption() {
    return geteuid() == 0 ? QStringList{u"--user=root"_s} : QStringList{};
}

// Gives at most the last 3000 bytes. An unreadable file yields a note instead of an exception,
// because the result goes into the message of an error already being raised.
QString tail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"(no log at %1)"_s.arg(path);
    return QString::fromUtf8(file.readAll().right(3000));
}

struct Run {
    int exitCode;
    QString output;
    QString errors;
};

// Feeds the input to the program and collects both output streams. It throws only when the program
// is not found, does not start or does not end in time; a non-zero exit code is left to the
// caller.
Run run(const QString& name, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program(name), arguments);
    if (!process.waitForStarted(generousMs))
        throw std::runtime_error(name.toStdString() + " does not start");
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(generousMs)) {
        process.kill();
        // Waits once more so that the killed process is collected before its QProcess goes.
        process.waitForFinished();
        throw std::runtime_error(name.toStdString() + " does not end");
    }
    // A program ended by a signal has no exit code of its own; -1 makes it fail the caller's test
    // for 0.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

PrivateMariaDb::PrivateMariaDb(int tcpPort)
    : PrivateMariaDb(Options{{}, tcpPort, {}}) {}

PrivateMariaDb::PrivateMariaDb(const Options& options)
    : tcpPort_(options.tcpPort)
    , serverOptions_(options.serverOptions) {
    // dir_ is filled only when no folder was named, and removes its folder with the object; a
    // named folder stays. dir_ is declared before server_ and so is destroyed after it.
    if (options.folder.isEmpty()) {
        dir_.emplace();
        if (!dir_->isValid())
            throw std::runtime_error("cannot make a folder for the private MariaDB server");
        folder_ = dir_->path();
    } else {
        folder_ = options.folder;
    }
    // mkpath also creates the missing parents, so a named folder need not exist yet.
    if (!QDir().mkpath(path(u"tmp"_s)))
        throw std::runtime_error("cannot make a folder for the private MariaDB server");
    ChildProcess install;
    install.start(program(u"mariadb-install-db"_s),
                  QStringList{u"--no-defaults"_s} + userOption() +
                      QStringList{u"--datadir="_s + path(u"data"_s),
                                  u"--tmpdir="_s + path(u"tmp"_s), u"--skip-test-db"_s,
                                  u"--skip-name-resolve"_s},
                  environmentWith({}), folder_, path(u"install.log"_s));
    // The exit status means something only after the wait, and WEXITSTATUS only when WIFEXITED
    // holds; an installer killed by a signal counts as failed.
    if (!install.waitFinished(generousMs) || !WIFEXITED(install.status()) ||
        WEXITSTATUS(install.status()) != 0)
        throw std::runtime_error("mariadb-install-db failed:\n" +
                                 tail(path(u"install.log"_s)).toStdString());
    start();
}

PrivateMariaDb::~PrivateMariaDb() {
    stop();
}

QString PrivateMariaDb::path(const QString& name) const {
    return QDir(folder_).filePath(name);
}

QString PrivateMariaDb::socketPath() const {
    return path(u"mysqld.sock"_s);
}

QString PrivateMariaDb::errorLogPath() const {
    return path(u"error.log"_s);
}

// Tries a real login, since a socket file alone does not show that the server takes queries.
// Connection names are global to the process, hence the counter. The inner block ends the handle
// before removeDatabase(), which must not find the connection in use.
bool PrivateMariaDb::answers() const {
    static std::atomic<int> counter{0};
    const QString name = u"private_mariadb_ping_%1"_s.arg(++counter);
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

void PrivateMariaDb::start() {
    if (server_.running())
        return;
    // Port 0 turns TCP off altogether, so servers of several tests cannot collide on a port.
    const QStringList network =
        tcpPort_ > 0 ? QStringList{u"--port=%1"_s.arg(tcpPort_), u"--bind-address=127.0.0.1"_s}
                     : QStringList{u"--skip-networking"_s};
    // --no-defaults has to be the first option, and keeps the machine's own configuration out. The
    // caller's options come last, since mariadbd lets the later of two equal options win.
    server_.start(program(u"mariadbd"_s),
                  QStringList{u"--no-defaults"_s} + userOption() + network +
                      QStringList{u"--datadir="_s + path(u"data"_s),
                                  u"--tmpdir="_s + path(u"tmp"_s), u"--socket="_s + socketPath(),
                                  u"--skip-name-resolve"_s, u"--character-set-server=utf8mb4"_s,
                                  u"--collation-server=utf8mb4_general_ci"_s,
                                  u"--pid-file="_s + path(u"mysqld.pid"_s),
                                  u"--log-error="_s + errorLogPath()} +
                      serverOptions_,
                  environmentWith({}), folder_, path(u"stdout.log"_s));
    // Polled until it answers, for as long as a slow machine may need.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(generousMs);
    // A server that has exited ends the loop at once, without waiting for the deadline.
    while (server_.running() && std::chrono::steady_clock::now() < deadline) {
        if (answers())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Called from the constructor, a throw here means that the destructor never runs, so the
    // server is ended first.
    server_.kill();
    throw std::runtime_error("the private MariaDB server did not start:\n" +
                             tail(errorLogPath()).toStdString());
}

std::unique_ptr<BoundedHold> PrivateMariaDb::freeze(std::chrono::milliseconds longest) {
    const pid_t pid = server_.pid();
    // A pid of 0 or less must not reach kill(), which would then signal a whole group of
    // processes. The hold's functions keep a copy of the pid and do not touch this object.
    if (pid <= 0 || !server_.running())
        throw std::runtime_error("the private MariaDB server is not running");
    return std::make_unique<BoundedHold>([pid] { ::kill(pid, SIGSTOP); },
                                         [pid] { ::kill(pid, SIGCONT); }, longest);
}

void PrivateMariaDb::stop() {
    server_.signal(SIGCONT); // a frozen server cannot end
    server_.stop(generousMs);
}

bool PrivateMariaDb::kill() {
    if (!server_.running())
        return false;
    server_.kill();
    return true;
}

// Statements go in through standard input, so one call may carry many. trimmed() removes the final
// line break, but also the tabs of empty columns at either end of the output.
QString PrivateMariaDb::sql(const QString& statements) const {
    const Run client = run(u"mariadb"_s,
                           {u"--no-defaults"_s, u"--socket="_s + socketPath(), u"--user=root"_s,
                            u"--batch"_s, u"--skip-column-names"_s},
                           statements.toUtf8());
    if (client.exitCode != 0)
        throw std::runtime_error("mariadb: " + client.errors.toStdString());
    return client.output.trimmed();
}

void PrivateMariaDb::createQueueDatabase() const {
    QString setup = u"CREATE DATABASE queue CHARACTER SET utf8mb4;"_s;
    // Two accounts are needed: a client on the socket counts as localhost, while with
    // --skip-name-resolve a TCP client is known by its address.
    for (const QString& host : {u"localhost"_s, u"127.0.0.1"_s})
        setup += u"CREATE USER 'gateway'@'%1' IDENTIFIED BY 'gateway-test';"
                 "GRANT ALL ON queue.* TO 'gateway'@'%1';"_s.arg(host);
    setup += u"USE queue;"_s;
    // The semicolon is put after each statement because the whole setup goes to one client run. A
    // second call on the same data throws, as the database already exists.
    for (const QString& statement : ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        setup += statement + u';';
    sql(setup);
}

QString PrivateMariaDb::dbIni(const QString& hostName) {
    return u"[MySQL]\nHostName=%1\nDatabase=queue\nUser_Name=gateway\nPassword=gateway-test\n"_s
        .arg(hostName);
}

QString PrivateMariaDb::queueOdbcText() const {
    const QString server = tcpPort_ > 0 ? u"Server=127.0.0.1;Port=%1"_s.arg(tcpPort_)
                                        : u"Server=localhost;Socket=%1"_s.arg(socketPath());
    return u"Driver={MariaDB Unicode};%1;Database=queue;UID=gateway;PWD=gateway-test"_s.arg(server);
}

} // namespace testkit
