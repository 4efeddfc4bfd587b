#pragma once

#include "testkit/ScratchDatabases.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace testkit {

// The backends the gateways and their data layers are tested on: the
// embedded database (an Access file on the Jet provider, here an SQLite
// file), SQLite, MariaDB and PostgreSQL through their ODBC drivers, and
// MariaDB through QMYSQL (the dbExpress layer of mysql-relay).
enum class Backend { Embedded, SqliteOdbc, MariaDbOdbc, PostgreSqlOdbc, MariaDbQmysql };

const char* backendName(Backend backend);
void PrintTo(Backend backend, std::ostream* os);

// How conn.udl is written: as the platform's data link editor writes it
// (UTF-16LE with a byte-order mark), or as 8-bit text in the ANSI code page.
enum class DataLinkEncoding { Utf16LeWithBom, EightBit };

// Writes conn.udl into the folder: "[oledb]", the editor's comment line and
// the connection string, each ending with CR LF.
void writeDataLink(const QString& folder, const QString& connectionString,
                   DataLinkEncoding encoding = DataLinkEncoding::Utf16LeWithBom);

// A queue row as the customer's application inserts it; nullopt is NULL,
// and an id of nullopt leaves the numbering to the database.
struct QueueRow {
    std::optional<int> id = 1;
    std::optional<QString> userid = QStringLiteral("acct");
    std::optional<QString> pwd = QStringLiteral("secret");
    std::optional<QString> mobno = QStringLiteral("13800000000");
    std::optional<QString> msg = QStringLiteral("hello");
    std::optional<QString> intime = QStringLiteral("2026-12-30 08:30:05");
    std::optional<int> vtag = 0;
    std::optional<QString> sendvtag = QStringLiteral("as inserted");
};

// A scratch queue database, fresh for one test, on one backend: an SQLite
// file, or a database of its own on a shared server; dropped at the end.
// Statements run through a connection of the test's own, in the test's
// thread.
class QueueDatabase {
public:
    // Schema: sendlist from schema/; PlainLayout: the same where the
    // database has one layout, and on MariaDB the plain one of
    // mariadb-plain.sql, not partitioned, whose vtag may be NULL; WithoutKey:
    // the same columns and a column "note", with no primary key; None: no
    // table.
    enum class Table { Schema, PlainLayout, WithoutKey, None };

    struct Place {
        Place(QString folderPath = {}, QString name = {})
            : folder(std::move(folderPath))
            , fileName(std::move(name)) {}

        // The SQLite file's folder: the settings folder of the gateway
        // under test, where the embedded database is named by the file's name
        // alone as the gateways find it there. Empty: a temporary folder of
        // the queue's own, and the full path.
        QString folder;
        // The SQLite file's name; empty: "短信队列.db" for the embedded
        // database (a name in the ANSI code page's own characters),
        // "queue.db" through ODBC (whose driver takes ASCII paths only).
        QString fileName;
    };

    explicit QueueDatabase(Backend backend, const Place& place = {}, Table table = Table::Schema);
    ~QueueDatabase();
    QueueDatabase(const QueueDatabase&) = delete;
    QueueDatabase& operator=(const QueueDatabase&) = delete;

    Backend backend() const { return backend_; }
    // The OLE DB connection string that reaches it, as an operator writes it
    // into conn.udl or config.ini; not for MariaDbQmysql.
    QString connectionString() const;
    // The server's database; only for the servers' backends.
    const ScratchDatabase& server() const;
    // The SQLite file; only for Embedded and SqliteOdbc.
    QString filePath() const;
    // The column type for a date and time in this backend's dialect.
    QString dateTimeType() const;

    void exec(const QString& statement);
    QVariant scalar(const QString& statement);
    // Every row, its columns joined by '|' (NULL as "NULL").
    QStringList rows(const QString& statement);
    // Inserts the row with bound values through a connection of its own, as
    // the customer's application does; the row's id.
    int insert(const QueueRow& row);
    // Due rows with the ids 1 to count, each msg "m<id>" (requestsPerRow,
    // StubSmsService.h, reads them back from the requests).
    void insertDue(int count);
    // Every row, every column, ordered by id.
    QStringList table();
    QVariant column(int id, const QString& name);

    // Runs a statement through a connection of its own, opened and closed in
    // the calling thread: what another program does meanwhile.
    void execElsewhere(const QString& statement) const;
    // Another program holding a lock meanwhile (ScratchDatabase::holdLock).
    [[nodiscard]] std::unique_ptr<BoundedHold> holdLock(const QStringList& statements,
                                                        std::chrono::milliseconds longest) const;

    // On: every update of sendlist fails (a trigger raises an error), as a
    // database that refuses the change for a reason other than its values;
    // off: updates go through again.
    void refuseUpdates(bool on);
    // On: every update of the row fails as a lost lock conflict, with the
    // error that the database gives a deadlock's loser (MariaDB 1213, also a
    // Galera node's answer to a certification conflict; PostgreSQL 40P01);
    // off: such updates go through again. SQLite has no such error: raises
    // std::logic_error there.
    void loseUpdatesOf(int id, bool on);

private:
    void withOwnConnection(const std::function<void(QSqlDatabase&)>& work) const;

    Backend backend_;
    bool namedInFolder_;
    std::unique_ptr<ScratchSqliteFile> file_;
    std::unique_ptr<ScratchDatabase> server_;
};

} // namespace testkit
