/*
 * Creates a PostgreSQL cluster in a temporary folder, runs its server as a child process and
 * queries it through Qt's SQL driver. The constructor hands the folder to the server's user, runs
 * initdb and then calls start(), which polls answers() until a query succeeds. Both child
 * processes pass through asServerUser() before they start. sql() opens a connection of its own for
 * each call, so nothing set in a session lasts from one call to the next. The data folder outlives
 * stop(), so a later start() goes on with the same databases.
 */
#include "testkit/PrivatePostgreSql.h"

#include "testkit/DdlStatements.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testkit {

namespace {

constexpr int generousMs = 60000;

QString serverProgram(const QString& name) {
    // The newest version first.
    const QStringList versions =
        QDir(u"/usr/lib/postgresql"_s)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    // A version folder may lack the program, for instance when only client tools are installed, so
    // the search goes on to the next one.
    for (const QString& version : versions) {
        QString program = u"/usr/lib/postgresql/%1/bin/%2"_s.arg(version, name);
        if (QFile::exists(program))
            return program;
    }
    throw std::runtime_error(name.toStdString() +
                             " is not installed: install postgresql (scripts/setup.sh)");
}

// The server and initdb refuse to run as root: as root they run as postgres.
const passwd* serverUser() {
    // Null means that the program keeps the current user.
    if (geteuid() != 0)
        return nullptr;
    const passwd* user = getpwnam("postgres");
    if (!user)
        throw std::runtime_error(
            "there is no postgres user: install postgresql (scripts/setup.sh)");
    return user;
}

// Runs the program as the server's user; it ends with the test, also when
// the test is killed.
void asServerUser(QProcess& process) {
    // The ids are looked up before the fork, because getpwnam() is not safe to call in the child;
    // the modifier captures plain numbers only.
    const passwd* user = serverUser();
    const uid_t uid = user ? user->pw_uid : geteuid();
    const gid_t gid = user ? user->pw_gid : getegid();
    // Groups go first and the user last, since after setuid() the right to change groups is gone.
    // _exit() leaves without running the parent's exit handlers in the child. The death signal is
    // bound to the thread that starts the process, so that thread has to live as long as the
    // server is needed.
    process.setChildProcessModifier([uid, gid] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(127);
        // Set after the change of user, which clears it.
        prctl(PR_SET_PDEATHSIG, SIGINT);
    });
}

QString uniqueConnection() {
    static std::atomic<int> counter{0};
    return u"private_pg_%1"_s.arg(++counter);
}

} // namespace

PrivatePostgreSql::PrivatePostgreSql() {
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a folder for the private PostgreSQL server");
    // The server's user works in the folder.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    // A folder made by root belongs to root; without the change of owner initdb could not create
    // the data folder in it.
    if (const passwd* user = serverUser();
        user && chown(QFile::encodeName(dir_.path()).constData(), user->pw_uid, user->pw_gid) != 0)
        throw std::runtime_error("cannot give the private PostgreSQL folder to postgres");
    QProcess initdb;
    asServerUser(initdb);
    // Merged, so that the readAll() in the error below includes what initdb wrote to standard
    // error.
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    initdb.start(serverProgram(u"initdb"_s),
                 {u"-D"_s, path(u"data"_s), u"-E"_s, u"UTF8"_s, u"--locale=C.UTF-8"_s, u"-U"_s,
                  u"gateway"_s, u"--auth-local=trust"_s, u"--auth-host=reject"_s});
    if (!initdb.waitForFinished(generousMs * 2) || initdb.exitStatus() != QProcess::NormalExit ||
        initdb.exitCode() != 0)
        throw std::runtime_error("initdb failed: " + initdb.readAll().toStdString());
    start();
}

PrivatePostgreSql::~PrivatePostgreSql() {
    stop();
}

QString PrivatePostgreSql::path(const QString& name) const {
    return dir_.filePath(name);
}

// Any failure counts as not ready yet. The database postgres is asked because initdb creates it,
// while queue may not exist.
bool PrivatePostgreSql::answers() const {
    try {
        sql(u"postgres"_s, u"SELECT 1"_s);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void PrivatePostgreSql::start() {
    if (running())
        return;
    asServerUser(server_);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the messages of earlier runs when the server is started again.
    server_.setStandardOutputFile(path(u"server.log"_s), QIODevice::Append);
    // Durability is of no use to a test server.
    server_.start(serverProgram(u"postgres"_s),
                  {u"-D"_s, path(u"data"_s), u"-p"_s, QString::number(port), u"-c"_s,
                   u"listen_addresses="_s, u"-c"_s, u"unix_socket_directories="_s + dir_.path(),
                   u"-c"_s, u"fsync=off"_s, u"-c"_s, u"synchronous_commit=off"_s, u"-c"_s,
                   u"full_page_writes=off"_s});
    const QDeadlineTimer deadline(generousMs);
    while (running() && !answers() && !deadline.hasExpired())
        QThread::msleep(100);
    // The loop may have ended at the deadline, so the state is asked afresh. stop() comes before
    // the log is read, so that the log is complete, and before the throw, because a failed
    // constructor runs no destructor.
    if (!running() || !answers()) {
        stop();
        QFile log(path(u"server.log"_s));
        const QString text =
            log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : u"(no log)"_s;
        throw std::runtime_error("the private PostgreSQL server did not start:\n" +
                                 text.toStdString());
    }
}

void PrivatePostgreSql::stop() {
    if (!running())
        return;
    // SIGINT is the fast shutdown, which ends the sessions; SIGTERM would
    // wait for every client to leave.
    kill(static_cast<pid_t>(server_.processId()), SIGINT);
    // The wait also updates the state of server_ without an event loop, so running() is false
    // afterwards.
    if (!server_.waitForFinished(generousMs)) {
        server_.kill();
        server_.waitForFinished();
    }
}

QString PrivatePostgreSql::sql(const QString& database, const QString& statement) const {
    const QString name = uniqueConnection();
    QString result;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        // A host that is an absolute path makes libpq look for a Unix socket in that folder, and
        // the port is part of the socket's file name.
        db.setHostName(dir_.path());
        db.setPort(port);
        db.setUserName(u"gateway"_s);
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement)) {
                QStringList values;
                // isSelect() keeps next() away from statements that return no rows. Rows 1 and 2
                // give `1,2`; no rows give an empty string.
                while (query.isSelect() && query.next())
                    values << query.value(0).toString();
                result = values.join(u',');
            } else {
                error = statement + u": "_s + query.lastError().text();
            }
        } else {
            error = u"cannot reach the private PostgreSQL server: "_s + db.lastError().text();
        }
    }
    // The block above has ended the query and the handle, as removeDatabase() requires. The error
    // is thrown only now, so that a failed statement also leaves no connection behind.
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return result;
}

void PrivatePostgreSql::createQueueDatabase() const {
    // Runs from the database postgres, since queue cannot be connected to before it exists. The
    // statements that follow are sent one by one; a failure among them leaves the database partly
    // set up, and a second call throws here.
    sql(u"postgres"_s, u"CREATE DATABASE queue ENCODING 'UTF8'"_s);
    for (const QString& statement :
         ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/postgresql.sql")))
        sql(u"queue"_s, statement);
}

} // namespace testkit
