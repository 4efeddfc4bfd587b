/*
 * Gives tests one queue table on any of four backends behind a single interface. The backend
 * chosen at construction decides the path: the two SQLite backends open a file through a named Qt
 * connection, while the other two hand their work to a ScratchDatabase. Whether server_ is set is
 * the switch that later calls branch on. Statements run over that long-lived connection, whereas
 * inserts and outside statements each open a short-lived one. Failures of the local Qt calls
 * surface as std::runtime_error, so a test stops at the statement that broke.
 */
#include "AdoQueue.h"

#include "AnsiCodePage.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// One counter serves every prefix, so numbers are not consecutive per prefix: ado_queue_1 may be
// followed by ado_queue_own_2. Names must not repeat, because addDatabase replaces an existing
// connection of the same name. The counter is atomic so that threads can ask for names at the same
// time.
QString uniqueConnection(const char* prefix) {
    static std::atomic<int> counter{0};
    return u"%1_%2"_s.arg(QLatin1String(prefix)).arg(++counter);
}

[[noreturn]] void failed(const QString& what, const QSqlError& error) {
    throw std::runtime_error((what + u": "_s + error.text()).toStdString());
}

QString schemaFile(AdoBackend backend) {
    switch (backend) {
    case AdoBackend::Embedded:
    case AdoBackend::SqliteOdbc:
        // The macro must expand to a string literal, since it is joined to the file name at
        // compile time.
        return QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql");
    case AdoBackend::MariaDbOdbc:
        return QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql");
    case AdoBackend::PostgreSqlOdbc:
        return QStringLiteral(RELAY_SCHEMA_DIR "/postgresql.sql");
    }
    return {};
}

QStringList tableWithoutKey(AdoBackend backend) {
    switch (backend) {
    case AdoBackend::Embedded:
    case AdoBackend::SqliteOdbc:
        // The journal mode is stored in the database file, so connections opened later use WAL
        // too; under it, readers can go on while another connection writes.
        return {u"PRAGMA journal_mode = WAL"_s,
                u"CREATE TABLE sendlist (id INTEGER, userid TEXT, pwd TEXT, mobno TEXT, msg TEXT, "
                "intime DATETIME, vtag INTEGER DEFAULT 0, sendvtag TEXT, note TEXT)"_s};
    case AdoBackend::MariaDbOdbc:
        return {u"CREATE TABLE sendlist (id INT, userid VARCHAR(64), pwd VARCHAR(64), mobno TEXT, "
                "msg TEXT, intime DATETIME, vtag INT DEFAULT 0, sendvtag TEXT, note TEXT) "
                "ENGINE = InnoDB DEFAULT CHARSET = utf8mb4"_s};
    case AdoBackend::PostgreSqlOdbc:
        return {u"CREATE TABLE sendlist (id integer, userid varchar(64), pwd varchar(64), "
                "mobno text, msg text, intime timestamp(0), vtag integer DEFAULT 0, "
                "sendvtag text, note text)"_s};
    }
    return {};
}

// Without values the text goes straight to exec; with values it is prepared and they are bound by
// position, so their order must match the question marks. A failed prepare leaves done false and
// ends in the same throw as a failed exec. The returned query stands before its first row, so
// callers must call next() before reading.
QSqlQuery run(QSqlDatabase db, const QString& statement, const QVariantList& values = {}) {
    QSqlQuery query(db);
    bool done = false;
    if (values.isEmpty()) {
        done = query.exec(statement);
    } else if (query.prepare(statement)) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        done = query.exec();
    }
    if (!done)
        failed(statement, query.lastError());
    return query;
}

// An absent value becomes a null QVariant that still carries the string type, so the driver binds
// SQL NULL and not an empty text.
QVariant nullable(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

} // namespace

const char* adoBackendName(AdoBackend backend) {
    switch (backend) {
    case AdoBackend::Embedded:
        return "Embedded";
    case AdoBackend::SqliteOdbc:
        return "SqliteOdbc";
    case AdoBackend::MariaDbOdbc:
        return "MariaDbOdbc";
    case AdoBackend::PostgreSqlOdbc:
        return "PostgreSqlOdbc";
    }
    return "?";
}

void PrintTo(AdoBackend backend, std::ostream* os) {
    *os << adoBackendName(backend);
}

void writeDataLink(const QString& folder, const QString& connectionString,
                   DataLinkEncoding encoding) {
    const QString text = u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"_s +
                         connectionString + u"\r\n"_s;
    QByteArray bytes;
    if (encoding == DataLinkEncoding::Utf16LeWithBom) {
        bytes = QByteArray("\xff\xfe");
        // size() counts 16-bit units, hence two bytes each; a character outside the basic plane
        // counts as two units and takes four bytes. utf16() yields the host's byte order, which
        // matches the mark above on a little-endian machine.
        bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    } else {
        bytes = toAnsi(text);
    }
    QFile file(QDir(folder).filePath(u"conn.udl"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write conn.udl");
}

AdoQueue::AdoQueue(AdoBackend backend, const QString& folder, Table table)
    : backend_(backend)
    , connection_(uniqueConnection("ado_queue")) {
    if (backend == AdoBackend::Embedded || backend == AdoBackend::SqliteOdbc) {
        // The SQLite ODBC driver cuts each character of its Database path
        // to one byte, so its file has a plain name.
        file_ = QDir(folder).filePath(backend == AdoBackend::Embedded ? u"短信队列.db"_s
                                                                      : u"queue.db"_s);
        // The connection is registered under connection_ and later looked up by that name. No
        // QSqlDatabase member is kept, as a live handle would get in the way of removeDatabase in
        // the destructor.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection_);
        db.setDatabaseName(file_);
        if (!db.open())
            failed(u"Cannot create "_s + file_, db.lastError());
    } else {
        server_ = std::make_unique<ScratchDatabase>(backend == AdoBackend::MariaDbOdbc
                                                        ? ScratchDatabase::Server::MariaDb
                                                        : ScratchDatabase::Server::PostgreSql);
    }
    // The statements go through exec, so the connection or server must already be set up here.
    // They run in list order, and the first failure ends construction.
    const QStringList statements =
        table == Table::Schema ? ddlStatements(schemaFile(backend)) : tableWithoutKey(backend);
    for (const QString& statement : statements)
        exec(statement);
}

AdoQueue::~AdoQueue() {
    if (server_)
        return;
    // The false argument returns the connection without reopening it. The temporary handle is gone
    // by the end of this statement, before the name is removed. With a server nothing was
    // registered under the name, hence the early return above.
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

QString AdoQueue::connectionString() const {
    switch (backend_) {
    case AdoBackend::Embedded:
        // Named as an Access file is named: relative to the executable's folder.
        return u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=短信队列.db;Persist Security "
               "Info=False"_s;
    case AdoBackend::SqliteOdbc:
        return u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"Driver={SQLite3};Database=%1\""_s
            .arg(file_);
    case AdoBackend::MariaDbOdbc:
        return u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"%1\""_s.arg(
            server_->odbcText());
    case AdoBackend::PostgreSqlOdbc:
        // Host and port are filled in first, then the last three in one call, so a sequence such
        // as %5 inside the user name is not taken for a placeholder.
        return u"Provider=PostgreSQL OLE DB Provider;Data Source=%1;Port=%2;Location=%3;"
               "User ID=%4;Password=%5"_s.arg(server_->login().host)
                   .arg(server_->login().port)
                   .arg(server_->name(), server_->login().user, server_->login().password);
    }
    return {};
}

void AdoQueue::exec(const QString& statement) {
    if (server_)
        server_->exec(statement);
    else
        run(QSqlDatabase::database(connection_, false), statement);
}

QVariant AdoQueue::scalar(const QString& statement) {
    if (server_)
        return server_->scalar(statement);
    QSqlQuery query = run(QSqlDatabase::database(connection_, false), statement);
    if (!query.next())
        throw std::runtime_error("no row from " + statement.toStdString());
    return query.value(0);
}

// On SQLite each row becomes one string with its columns joined by a bar: 7, NULL and hello give
// "7|NULL|hello". An empty result gives an empty list, unlike scalar, which throws there.
QStringList AdoQueue::rows(const QString& statement) {
    if (server_)
        return server_->rows(statement);
    QSqlQuery query = run(QSqlDatabase::database(connection_, false), statement);
    QStringList rows;
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns << (query.isNull(i) ? u"NULL"_s : query.value(i).toString());
        rows << columns.join(u'|');
    }
    return rows;
}

// Uses a connection of its own because the values are bound, while exec takes only finished
// statement text. The values must stay in the order of the column list below. A note column is not
// named, so it is left NULL.
void AdoQueue::insert(const QueueRow& row) {
    const QVariantList values{row.id,
                              nullable(row.userid),
                              nullable(row.pwd),
                              nullable(row.mobno),
                              nullable(row.msg),
                              nullable(row.intime),
                              row.vtag ? QVariant(*row.vtag) : QVariant(QMetaType::fromType<int>()),
                              nullable(row.sendvtag)};
    withOwnConnection([&](QSqlDatabase& db) {
        run(db,
            u"INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag, sendvtag) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
            values);
    });
}

QStringList AdoQueue::table() {
    return rows(u"SELECT * FROM sendlist ORDER BY id"_s);
}

// The name is pasted into the SQL, since a column name cannot be bound: column(3, "vtag") runs
// SELECT vtag FROM sendlist WHERE id = 3.
QVariant AdoQueue::column(int id, const QString& name) {
    return scalar(u"SELECT %1 FROM sendlist WHERE id = %2"_s.arg(name).arg(id));
}

void AdoQueue::execElsewhere(const QString& statement) const {
    withOwnConnection([&](QSqlDatabase& db) { run(db, statement); });
}

// Calls must alternate between on and off: the database rejects creating a trigger that exists or
// dropping one that doesn't. Inserts are unaffected, as the trigger fires on UPDATE alone.
void AdoQueue::refuseUpdates(bool on) {
    QStringList statements;
    switch (backend_) {
    case AdoBackend::Embedded:
    case AdoBackend::SqliteOdbc:
        statements = on ? QStringList{u"CREATE TRIGGER refuse_updates BEFORE UPDATE ON sendlist "
                                      "BEGIN SELECT RAISE(ABORT, 'updates refused'); END"_s}
                        : QStringList{u"DROP TRIGGER refuse_updates"_s};
        break;
    case AdoBackend::MariaDbOdbc:
        statements = on ? QStringList{u"CREATE TRIGGER refuse_updates BEFORE UPDATE ON sendlist "
                                      "FOR EACH ROW SIGNAL SQLSTATE '45000' "
                                      "SET MESSAGE_TEXT = 'updates refused'"_s}
                        : QStringList{u"DROP TRIGGER refuse_updates"_s};
        break;
    case AdoBackend::PostgreSqlOdbc:
        // The trigger depends on the function, so the function is created first and dropped last.
        statements =
            on ? QStringList{u"CREATE FUNCTION refuse_updates() RETURNS trigger LANGUAGE plpgsql "
                             "AS $$ BEGIN RAISE EXCEPTION 'updates refused'; END $$"_s,
                             u"CREATE TRIGGER refuse_updates BEFORE UPDATE ON sendlist "
                             "FOR EACH ROW EXECUTE FUNCTION refuse_updates()"_s}
               : QStringList{u"DROP TRIGGER refuse_updates ON sendlist"_s,
                             u"DROP FUNCTION refuse_updates()"_s};
        break;
    }
    for (const QString& statement : statements)
        exec(statement);
}

std::unique_ptr<BoundedHold> AdoQueue::holdLock(const QStringList& statements,
                                                std::chrono::milliseconds longest) const {
    return server_ ? server_->holdLock(statements, longest)
                   : holdSqliteLock(file_, statements, longest);
}

// Opens, uses and drops a connection within the calling thread, as Qt ties a connection to the
// thread that created it. The work must not keep a copy of the handle or a query beyond its
// return.
void AdoQueue::withOwnConnection(const std::function<void(QSqlDatabase&)>& work) const {
    const QString name = uniqueConnection("ado_queue_own");
    {
        // This inner scope destroys db before removeDatabase runs; Qt warns that a connection is
        // still in use if a handle outlives it.
        QSqlDatabase db;
        if (server_) {
            db = QSqlDatabase::addDatabase(
                backend_ == AdoBackend::MariaDbOdbc ? u"QMYSQL"_s : u"QPSQL"_s, name);
            db.setHostName(server_->login().host);
            db.setPort(server_->login().port);
            db.setUserName(server_->login().user);
            db.setPassword(server_->login().password);
            db.setDatabaseName(server_->name());
        } else {
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(file_);
            // Waits up to 30 seconds for a lock held by another connection before reporting the
            // database as busy.
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=30000"_s);
        }
        if (!db.open())
            failed(u"Cannot open the test database"_s, db.lastError());
        work(db);
    }
    QSqlDatabase::removeDatabase(name);
}
