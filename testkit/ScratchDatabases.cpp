/*
 * Makes databases that last for one object: a newly named one on a shared server, or an SQLite
 * file. Each object stores only the name of its Qt connection and looks the handle up for each
 * call, so no stored handle stands in the way of removing the connection. Statements pass through
 * execute(), which turns a failure into an exception. Locks for tests are held by holdConnection,
 * which gives a BoundedHold one function to open a separate connection and take the locks and
 * another to close it.
 */
#include "testkit/ScratchDatabases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace testkit {

namespace {

// Unique across the test processes that share a server, and across runs.
QString uniqueName(const char* prefix) {
    // The process id separates processes, the counter separates calls within one, and the random
    // part covers a process id used again in a later run. A result looks like
    // scratch_4242_1_0000002a. The hexadecimal digits are lower case, as PostgreSQL folds unquoted
    // names to lower case while a login must give the exact name.
    static std::atomic<int> counter{0};
    return QStringLiteral("%1_%2_%3_%4")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(++counter)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

[[noreturn]] void failed(const QString& what, const QSqlError& error) {
    throw std::runtime_error((what + QStringLiteral(": ") + error.text()).toStdString());
}

// Passing false stops Qt from reopening a closed connection on lookup, so a statement on one fails
// instead of quietly running in a new session.
void run(const QString& connection, const QString& statement) {
    execute(QSqlDatabase::database(connection, false), statement);
}

QVariant first(const QString& connection, const QString& statement) {
    QSqlQuery query = execute(QSqlDatabase::database(connection, false), statement);
    // A missing row throws, which keeps it apart from a row whose first column is NULL; that one
    // returns a null variant.
    if (!query.next())
        throw std::runtime_error("no row from " + statement.toStdString());
    return query.value(0);
}

// NULL is spelled out to differ from empty text: a row of 1, NULL and '' becomes "1|NULL|". No
// rows give an empty list.
QStringList all(const QString& connection, const QString& statement) {
    QSqlQuery query = execute(QSqlDatabase::database(connection, false), statement);
    QStringList rows;
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns.append(query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        rows.append(columns.join(u'|'));
    }
    return rows;
}

// Opens a Qt SQL connection to a server; the caller removes it.
void openServerConnection(const QString& connection, ScratchDatabase::Server server,
                          const ServerLogin& login, const QString& database) {
    // The name is registered from here on, so the caller has to remove it even when the open below
    // throws.
    QSqlDatabase db = QSqlDatabase::addDatabase(server == ScratchDatabase::Server::MariaDb
                                                    ? QStringLiteral("QMYSQL")
                                                    : QStringLiteral("QPSQL"),
                                                connection);
    db.setHostName(login.host);
    db.setPort(login.port);
    db.setUserName(login.user);
    db.setPassword(login.password);
    db.setDatabaseName(database);
    if (!db.open())
        failed(QStringLiteral("Cannot reach the test server %1:%2 (is it started?)")
                   .arg(login.host)
                   .arg(login.port),
               db.lastError());
}

// Opens a connection under the name with `open`, runs the statements on it
// and keeps it until the hold ends, all on the hold's thread.
std::unique_ptr<BoundedHold> holdConnection(const std::function<void(const QString&)>& open,
                                            const QStringList& statements,
                                            std::chrono::milliseconds longest) {
    // The lambdas capture by value because they outlive this call. Nothing here starts a
    // transaction, so locks that last only as long as one need a BEGIN among the statements;
    // closing the connection rolls back whatever is still open.
    const QString name = uniqueName("lock_holder");
    const auto letGo = [name] {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    };
    return std::make_unique<BoundedHold>(
        [=] {
            try {
                open(name);
                for (const QString& statement : statements)
                    run(name, statement);
            } catch (...) {
                // A failed open or statement leaves the name registered and perhaps some locks
                // taken, so both are released before the error goes on.
                letGo();
                throw;
            }
        },
        letGo, longest);
}

} // namespace

QSqlQuery execute(const QSqlDatabase& db, const QString& statement, const QVariantList& values) {
    QSqlQuery query(db);
    bool done = false;
    // Without values the text is sent unprepared, so a '?' in it is not treated as a place to
    // bind.
    if (values.isEmpty()) {
        done = query.exec(statement);
    } else if (query.prepare(statement)) {
        // Values are bound in list order, the first to the first '?'.
        for (const QVariant& value : values)
            query.addBindValue(value);
        done = query.exec();
    }
    // A failed prepare arrives here too, since done is then still false, and lastError() holds its
    // error.
    if (!done)
        failed(statement, query.lastError());
    return query;
}

QString requiredEnvironment(const char* name) {
    // A variable that is set but empty is treated like one that is not set.
    QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        throw std::runtime_error(std::string(name) +
                                 " is not set: start the test servers with "
                                 "`scripts/test-servers.sh start DIR` and source DIR/env "
                                 "(scripts/test.sh does both)");
    return value;
}

ServerLogin mariaDbServer() {
    // The numeric address matters: given "localhost", the MySQL client library connects through a
    // Unix socket on Unix systems and ignores the port.
    return {QStringLiteral("127.0.0.1"), requiredEnvironment("RELAY_MARIADB_PORT").toInt(),
            requiredEnvironment("RELAY_DB_USER"), requiredEnvironment("RELAY_DB_PASSWORD")};
}

ServerLogin postgreSqlServer() {
    return {QStringLiteral("127.0.0.1"), requiredEnvironment("RELAY_PGSQL_PORT").toInt(),
            requiredEnvironment("RELAY_DB_USER"), requiredEnvironment("RELAY_DB_PASSWORD")};
}

QString mariaDbSocket() {
    return requiredEnvironment("RELAY_MARIADB_SOCKET");
}

// The database cannot be named in a login before it exists, so a setup connection creates it and
// is removed, and the lasting connection then opens inside it. PostgreSQL requires a database at
// login, hence "postgres"; MariaDB accepts none.
ScratchDatabase::ScratchDatabase(Server server)
    : server_(server)
    , login_(server == Server::MariaDb ? mariaDbServer() : postgreSqlServer())
    , name_(uniqueName("relay_test"))
    , connection_(uniqueName("scratch")) {
    const QString setup = connection_ + QStringLiteral("_setup");
    {
        openServerConnection(setup, server_, login_,
                             server_ == Server::MariaDb ? QString() : QStringLiteral("postgres"));
        run(setup, server_ == Server::MariaDb
                       ? QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(name_)
                       : QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(name_));
    }
    QSqlDatabase::removeDatabase(setup);
    openServerConnection(connection_, server_, login_, name_);
}

// Its own connection closes first, because PostgreSQL does not drop a database that is in use;
// WITH (FORCE) ends sessions that others still have there. The drop runs from a separate
// connection outside the database.
ScratchDatabase::~ScratchDatabase() {
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
    const QString teardown = connection_ + QStringLiteral("_teardown");
    // An exception that left a destructor would end the whole test process, so a failed drop is
    // swallowed.
    try {
        openServerConnection(teardown, server_, login_,
                             server_ == Server::MariaDb ? QString() : QStringLiteral("postgres"));
        run(teardown, server_ == Server::MariaDb
                          ? QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_)
                          : QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    } catch (const std::exception&) {
        // The servers are temporary; a database left behind goes with them.
    }
    // This stands after the try block so that the name is removed whether or not the drop
    // succeeded.
    QSqlDatabase::removeDatabase(teardown);
}

QSqlDatabase ScratchDatabase::connection() const {
    return QSqlDatabase::database(connection_, false);
}

void ScratchDatabase::exec(const QString& statement) {
    run(connection_, statement);
}

QVariant ScratchDatabase::scalar(const QString& statement) {
    return first(connection_, statement);
}

QStringList ScratchDatabase::rows(const QString& statement) {
    return all(connection_, statement);
}

// Each arg call fills the lowest numbers left: driver and server, then port, then the last three
// in one pass, so a '%' in the password is not taken for a placeholder.
QString ScratchDatabase::odbcText() const {
    return QStringLiteral("Driver={%1};Server=%2;Port=%3;Database=%4;UID=%5;PWD=%6")
        .arg(server_ == Server::MariaDb ? QStringLiteral("MariaDB Unicode")
                                        : QStringLiteral("PostgreSQL Unicode"),
             login_.host)
        .arg(login_.port)
        .arg(name_, login_.user, login_.password);
}

std::unique_ptr<BoundedHold> ScratchDatabase::holdLock(const QStringList& statements,
                                                       std::chrono::milliseconds longest) const {
    // The lambda reads login_ and name_ through this, so the object must still exist when the hold
    // opens its connection.
    return holdConnection(
        [this](const QString& name) { openServerConnection(name, server_, login_, name_); },
        statements, longest);
}

std::unique_ptr<BoundedHold> holdSqliteLock(const QString& file, const QStringList& statements,
                                            std::chrono::milliseconds longest) {
    // The path is copied into the lambda because the hold runs it on another thread.
    return holdConnection(
        [file](const QString& name) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            if (!db.open())
                failed(QStringLiteral("Cannot open ") + file, db.lastError());
        },
        statements, longest);
}

// path_ is computed from dir_, so dir_ has to stay declared before it in the class.
ScratchSqliteFile::ScratchSqliteFile()
    : dir_(std::in_place)
    , path_(dir_->filePath(QStringLiteral("queue.db"))) {
    open();
}

// dir_ stays empty here, so the file remains in the caller's folder when the object ends.
ScratchSqliteFile::ScratchSqliteFile(const QString& folder, const QString& fileName)
    : path_(QDir(folder).filePath(fileName)) {
    open();
}

// A missing file is created, but its folder must exist. A file already at the path is opened with
// its contents, not replaced.
void ScratchSqliteFile::open() {
    connection_ = uniqueName("scratch_sqlite");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    if (!db.open())
        failed(QStringLiteral("Cannot create ") + path_, db.lastError());
}

// The body runs before the members are destroyed, so the connection is closed before dir_ removes
// the folder with the file in it.
ScratchSqliteFile::~ScratchSqliteFile() {
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

QString ScratchSqliteFile::folder() const {
    return QFileInfo(path_).absolutePath();
}

QSqlDatabase ScratchSqliteFile::connection() const {
    return QSqlDatabase::database(connection_, false);
}

void ScratchSqliteFile::exec(const QString& statement) {
    run(connection_, statement);
}

QVariant ScratchSqliteFile::scalar(const QString& statement) {
    return first(connection_, statement);
}

QStringList ScratchSqliteFile::rows(const QString& statement) {
    return all(connection_, statement);
}

QString timeZoneOf(ScratchDatabase& db, int shiftHours) {
    // Seconds by which the server's local time is ahead of UTC. Both clock readings come from one
    // statement and so from the same instant; rounding to minutes follows below.
    const int offset =
        db.server() == ScratchDatabase::Server::MariaDb
            ? db.scalar(QStringLiteral("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW())"))
                  .toInt()
            : db.scalar(QStringLiteral("SELECT EXTRACT(EPOCH FROM LOCALTIMESTAMP - "
                                       "(now() AT TIME ZONE 'UTC'))::integer"))
                  .toInt();
    // A POSIX zone names the offset to add to local time to get UTC.
    const int west = -(qRound(offset / 60.0) + shiftHours * 60);
    // A server two hours ahead of UTC gives 7200, then 120 minutes, then west = -120 and
    // "RELAY-02:00"; with shiftHours 1 it is "RELAY-03:00". The sign is written separately because
    // the hours alone would lose it: -30 minutes has 0 hours, yet must read "RELAY-00:30".
    return QStringLiteral("RELAY%1%2:%3")
        .arg(QChar(west < 0 ? u'-' : u'+'))
        .arg(std::abs(west) / 60, 2, 10, QChar(u'0'))
        .arg(std::abs(west) % 60, 2, 10, QChar(u'0'));
}

} // namespace testkit
