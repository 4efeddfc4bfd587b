/*
 * Creates a scratch sendlist queue on the chosen backend and lets a test fill, read and disturb it
 * through one interface. The constructor sets exactly one of file_ (SQLite) and server_ (MariaDB
 * or PostgreSQL), then runs the table's statements; later calls choose their path by which pointer
 * is set or by backend_. exec, scalar and rows use that object's long-lived connection, while
 * insert and execElsewhere go through withOwnConnection, which opens a second connection for one
 * piece of work. A call that the backend cannot answer throws std::logic_error, and a failed open
 * or statement throws std::runtime_error.
 */
#include "testkit/QueueDatabase.h"

#include "core/text/AnsiCodePage.h"
#include "testkit/DdlStatements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace testkit {

namespace {

// Qt keeps connection names in one process-wide registry, and adding a name again replaces the
// connection that had it. The atomic counter keeps names apart even when several threads ask at
// once: queue_own_1, queue_own_2 and so on.
QString uniqueConnection() {
    static std::atomic<int> counter{0};
    return u"queue_own_%1"_s.arg(++counter);
}

bool onSqlite(Backend backend) {
    return backend == Backend::Embedded || backend == Backend::SqliteOdbc;
}

QString schemaFile(Backend backend, QueueDatabase::Table table) {
    switch (backend) {
    case Backend::Embedded:
    case Backend::SqliteOdbc:
        return QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql");
    case Backend::MariaDbOdbc:
    case Backend::MariaDbQmysql:
        return table == QueueDatabase::Table::PlainLayout
                   ? QStringLiteral(RELAY_SCHEMA_DIR "/mariadb-plain.sql")
                   : QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql");
    case Backend::PostgreSqlOdbc:
        return QStringLiteral(RELAY_SCHEMA_DIR "/postgresql.sql");
    }
    return {};
}

// The id column here is an ordinary one that the database does not number, so a row meant for this
// table needs an id of its own; without one its id is NULL.
QStringList tableWithoutKey(Backend backend) {
    switch (backend) {
    case Backend::Embedded:
    case Backend::SqliteOdbc:
        // WAL lets readers go on while another connection writes. SQLite records the mode in the
        // file, so connections opened later have it too.
        return {u"PRAGMA journal_mode = WAL"_s,
                u"CREATE TABLE sendlist (id INTEGER, userid TEXT, pwd TEXT, mobno TEXT, msg TEXT, "
                "intime DATETIME, vtag INTEGER DEFAULT 0, sendvtag TEXT, note TEXT)"_s};
    case Backend::MariaDbOdbc:
    case Backend::MariaDbQmysql:
        return {u"CREATE TABLE sendlist (id INT, userid VARCHAR(64), pwd VARCHAR(64), mobno TEXT, "
                "msg TEXT, intime DATETIME, vtag INT DEFAULT 0, sendvtag TEXT, note TEXT) "
                "ENGINE = InnoDB DEFAULT CHARSET = utf8mb4"_s};
    case Backend::PostgreSqlOdbc:
        return {u"CREATE TABLE sendlist (id integer, userid varchar(64), pwd varchar(64), "
                "mobno text, msg text, intime timestamp(0), vtag integer DEFAULT 0, "
                "sendvtag text, note text)"_s};
    }
    return {};
}

QStringList tableStatements(Backend backend, QueueDatabase::Table table) {
    switch (table) {
    case QueueDatabase::Table::Schema:
    case QueueDatabase::Table::PlainLayout:
        return ddlStatements(schemaFile(backend, table));
    case QueueDatabase::Table::WithoutKey:
        return tableWithoutKey(backend);
    // The empty list makes the constructor run nothing, which leaves the database without tables.
    case QueueDatabase::Table::None:
        break;
    }
    return {};
}

// An absent value becomes a null variant that still carries its type, so it is bound as a typed
// NULL and keeps its position among the '?' places.
QVariant nullable(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

QVariant nullable(const std::optional<int>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

} // namespace

const char* backendName(Backend backend) {
    switch (backend) {
    case Backend::Embedded:
        return "Embedded";
    case Backend::SqliteOdbc:
        return "SqliteOdbc";
    case Backend::MariaDbOdbc:
        return "MariaDbOdbc";
    case Backend::PostgreSqlOdbc:
        return "PostgreSqlOdbc";
    case Backend::MariaDbQmysql:
        return "MariaDbQmysql";
    }
    return "?";
}

// GoogleTest finds this overload by argument-dependent lookup and prints the name in its messages
// instead of the value's bytes.
void PrintTo(Backend backend, std::ostream* os) {
    *os << backendName(backend);
}

void writeDataLink(const QString& folder, const QString& connectionString,
                   DataLinkEncoding encoding) {
    const QString text = u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"_s +
                         connectionString + u"\r\n"_s;
    QByteArray bytes;
    if (encoding == DataLinkEncoding::Utf16LeWithBom) {
        bytes = QByteArray("\xff\xfe");
        // size() counts 16-bit units, so the byte count is twice that: "conn" is 4 units and 8
        // bytes. utf16() gives the units in host order, which agrees with the FF FE mark on a
        // little-endian machine.
        bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    } else {
        bytes = core::toAnsi(text);
    }
    QFile file(QDir(folder).filePath(u"conn.udl"_s));
    // Opening for writing truncates an earlier conn.udl. Without the Text flag the CR LF pairs
    // reach the file unchanged, and a short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write conn.udl");
}

QueueDatabase::QueueDatabase(Backend backend, const Place& place, Table table)
    : backend_(backend)
    , namedInFolder_(!place.folder.isEmpty()) {
    if (onSqlite(backend)) {
        // The name matters only together with a folder; without one, ScratchSqliteFile picks both
        // folder and name itself.
        const QString fileName = !place.fileName.isEmpty()      ? place.fileName
                                 : backend == Backend::Embedded ? u"短信队列.db"_s
                                                                : u"queue.db"_s;
        file_ = place.folder.isEmpty()
                    ? std::make_unique<ScratchSqliteFile>()
                    : std::make_unique<ScratchSqliteFile>(place.folder, fileName);
    } else {
        server_ = std::make_unique<ScratchDatabase>(backend == Backend::PostgreSqlOdbc
                                                        ? ScratchDatabase::Server::PostgreSql
                                                        : ScratchDatabase::Server::MariaDb);
    }
    // The statements run in list order. If one throws, the members already built are still
    // destroyed, so a server's database is dropped although the queue's constructor never
    // finished.
    for (const QString& statement : tableStatements(backend, table))
        exec(statement);
}

// The members clean up: server_ drops its database, and file_ closes its connection and removes
// the folder if it is its own temporary one.
QueueDatabase::~QueueDatabase() = default;

QString QueueDatabase::connectionString() const {
    switch (backend_) {
    case Backend::Embedded:
        // Named as an Access file is named: relative to the settings folder.
        return u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False"_s.arg(
            namedInFolder_ ? QFileInfo(file_->path()).fileName() : file_->path());
    case Backend::SqliteOdbc:
        return u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"Driver={SQLite3};Database=%1\""_s
            .arg(file_->path());
    case Backend::MariaDbOdbc:
        // The ODBC text contains semicolons of its own, so it is quoted to stay one Extended
        // Properties value.
        return u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"%1\""_s.arg(
            server_->odbcText());
    case Backend::PostgreSqlOdbc:
        // Name, user and password are filled in by a single arg call, which replaces them in one
        // pass; in chained calls a "%5" inside the user name would be taken for a placeholder.
        return u"Provider=PostgreSQL OLE DB Provider;Data Source=%1;Port=%2;Location=%3;"
               "User ID=%4;Password=%5"_s.arg(server_->login().host)
                   .arg(server_->login().port)
                   .arg(server_->name(), server_->login().user, server_->login().password);
    case Backend::MariaDbQmysql:
        break;
    }
    throw std::logic_error("no ADO connection string for QMYSQL");
}

const ScratchDatabase& QueueDatabase::server() const {
    if (!server_)
        throw std::logic_error("an SQLite queue has no server");
    return *server_;
}

QString QueueDatabase::filePath() const {
    if (!file_)
        throw std::logic_error("a server's queue has no file");
    return file_->path();
}

QString QueueDatabase::dateTimeType() const {
    return backend_ == Backend::PostgreSqlOdbc ? u"timestamp(0)"_s : u"DATETIME"_s;
}

void QueueDatabase::exec(const QString& statement) {
    if (server_)
        server_->exec(statement);
    else
        file_->exec(statement);
}

QVariant QueueDatabase::scalar(const QString& statement) {
    return server_ ? server_->scalar(statement) : file_->scalar(statement);
}

QStringList QueueDatabase::rows(const QString& statement) {
    return server_ ? server_->rows(statement) : file_->rows(statement);
}

// Builds matching lists of columns, places and values. With an id there are eight of each,
// beginning with id; without one there are seven, and the column is left out so that the database
// can number the row.
int QueueDatabase::insert(const QueueRow& row) {
    QVariantList values{nullable(row.userid),  nullable(row.pwd),    nullable(row.mobno),
                        nullable(row.msg),     nullable(row.intime), nullable(row.vtag),
                        nullable(row.sendvtag)};
    QString columns = u"userid, pwd, mobno, msg, intime, vtag, sendvtag"_s;
    QString places = u"?, ?, ?, ?, ?, ?, ?"_s;
    if (row.id) {
        // The id goes to the front of all three lists, because values are bound by position.
        values.prepend(*row.id);
        columns.prepend(u"id, "_s);
        places.prepend(u"?, "_s);
    }
    // On PostgreSQL the new id comes back as a result row of the INSERT itself; the other backends
    // are asked for lastInsertId afterwards.
    const QString returning = backend_ == Backend::PostgreSqlOdbc ? u" RETURNING id"_s : QString();
    int id = row.id.value_or(0);
    withOwnConnection([&](QSqlDatabase& db) {
        // The query lives inside the lambda so that it is gone before withOwnConnection removes
        // the connection it uses. The id must be read here for the same reason.
        QSqlQuery query = execute(
            db, u"INSERT INTO sendlist (%1) VALUES (%2)%3"_s.arg(columns, places, returning),
            values);
        if (!row.id)
            id = returning.isEmpty() ? query.lastInsertId().toInt()
                                     : (query.next() ? query.value(0).toInt() : 0);
    });
    return id;
}

// The other fields keep QueueRow's defaults, so each row has vtag 0. A count of 2 gives messages
// m1 and m2; a count of 0 or less inserts nothing.
void QueueDatabase::insertDue(int count) {
    for (int id = 1; id <= count; ++id) {
        QueueRow row;
        row.id = id;
        row.msg = QStringLiteral("m%1").arg(id);
        insert(row);
    }
}

QStringList QueueDatabase::table() {
    return rows(u"SELECT * FROM sendlist ORDER BY id"_s);
}

// The name is placed in the SQL as text, not bound, so it must be a valid column name or
// expression. A NULL column gives a null variant, whereas an id without a row throws.
QVariant QueueDatabase::column(int id, const QString& name) {
    return scalar(u"SELECT %1 FROM sendlist WHERE id = %2"_s.arg(name).arg(id));
}

void QueueDatabase::execElsewhere(const QString& statement) const {
    withOwnConnection([&](QSqlDatabase& db) { execute(db, statement); });
}

std::unique_ptr<BoundedHold> QueueDatabase::holdLock(const QStringList& statements,
                                                     std::chrono::milliseconds longest) const {
    return server_ ? server_->holdLock(statements, longest)
                   : holdSqliteLock(file_->path(), statements, longest);
}

// The trigger has a fixed name and is dropped without IF EXISTS, so on and off must alternate: a
// second "on" or an "off" without an "on" throws. It fires for each row, so an update that matches
// no row still succeeds.
void QueueDatabase::refuseUpdates(bool on) {
    QStringList statements;
    switch (backend_) {
    case Backend::Embedded:
    case Backend::SqliteOdbc:
        statements = on ? QStringList{u"CREATE TRIGGER refuse_updates BEFORE UPDATE ON sendlist "
                                      "BEGIN SELECT RAISE(ABORT, 'updates refused'); END"_s}
                        : QStringList{u"DROP TRIGGER refuse_updates"_s};
        break;
    case Backend::MariaDbOdbc:
    case Backend::MariaDbQmysql:
        statements = on ? QStringList{u"CREATE TRIGGER refuse_updates BEFORE UPDATE ON sendlist "
                                      "FOR EACH ROW SIGNAL SQLSTATE '45000' "
                                      "SET MESSAGE_TEXT = 'updates refused'"_s}
                        : QStringList{u"DROP TRIGGER refuse_updates"_s};
        break;
    case Backend::PostgreSqlOdbc:
        // The trigger refers to the function, so the function is created first and dropped last.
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

// The id is written into the trigger's body and the trigger's name is fixed, so one id at a time
// can be set; switch it off before choosing another. Switching off ignores the id.
void QueueDatabase::loseUpdatesOf(int id, bool on) {
    QStringList statements;
    switch (backend_) {
    case Backend::Embedded:
    case Backend::SqliteOdbc:
        throw std::logic_error("SQLite reports no lost lock conflict");
    case Backend::MariaDbOdbc:
    case Backend::MariaDbQmysql:
        // MYSQL_ERRNO is set along with SQLSTATE because a client may look at the error number
        // rather than the state.
        statements =
            on ? QStringList{u"CREATE TRIGGER lose_updates BEFORE UPDATE ON sendlist FOR EACH ROW "
                             "IF NEW.id = %1 THEN SIGNAL SQLSTATE '40001' SET MESSAGE_TEXT = "
                             "'Deadlock found when trying to get lock; try restarting "
                             "transaction', MYSQL_ERRNO = 1213; END IF"_s.arg(id)}
               : QStringList{u"DROP TRIGGER lose_updates"_s};
        break;
    case Backend::PostgreSqlOdbc:
        // RETURN NEW lets the other rows through: a BEFORE row trigger that returns NULL makes
        // PostgreSQL skip the row silently.
        statements =
            on ? QStringList{u"CREATE FUNCTION lose_updates() RETURNS trigger LANGUAGE plpgsql AS "
                             "$$ BEGIN IF NEW.id = %1 THEN RAISE EXCEPTION 'deadlock detected' "
                             "USING ERRCODE = 'deadlock_detected'; END IF; RETURN NEW; END $$"_s
                                 .arg(id),
                             u"CREATE TRIGGER lose_updates BEFORE UPDATE ON sendlist "
                             "FOR EACH ROW EXECUTE FUNCTION lose_updates()"_s}
               : QStringList{u"DROP TRIGGER lose_updates ON sendlist"_s,
                             u"DROP FUNCTION lose_updates()"_s};
        break;
    }
    for (const QString& statement : statements)
        exec(statement);
}

// A Qt SQL connection may be used only in the thread that created it, so opening a new one here
// lets work run in whichever thread calls.
void QueueDatabase::withOwnConnection(const std::function<void(QSqlDatabase&)>& work) const {
    const QString name = uniqueConnection();
    {
        QSqlDatabase db;
        if (server_) {
            db = QSqlDatabase::addDatabase(
                backend_ == Backend::PostgreSqlOdbc ? u"QPSQL"_s : u"QMYSQL"_s, name);
            db.setHostName(server_->login().host);
            db.setPort(server_->login().port);
            db.setUserName(server_->login().user);
            db.setPassword(server_->login().password);
            db.setDatabaseName(server_->name());
        } else {
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(file_->path());
            // SQLite waits up to 30000 ms for another connection's lock before it reports the
            // database as busy.
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=30000"_s);
        }
        if (!db.open())
            throw std::runtime_error(
                (u"Cannot open the test database: "_s + db.lastError().text()).toStdString());
        work(db);
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace testkit
