#pragma once

#include "TestDatabases.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

// The databases the ADO editions are tested against, each reached through
// conn.udl as an operator would describe it: the embedded database (an
// Access file on the Jet provider, here an SQLite file beside the
// executable), SQLite, MariaDB and PostgreSQL through their ODBC drivers.
enum class AdoBackend { Embedded, SqliteOdbc, MariaDbOdbc, PostgreSqlOdbc };

const char* adoBackendName(AdoBackend backend);
void PrintTo(AdoBackend backend, std::ostream* os);

// How conn.udl is written: as the platform's data link editor writes it
// (UTF-16LE with a byte-order mark), or as 8-bit text in the ANSI code page.
enum class DataLinkEncoding { Utf16LeWithBom, EightBit };

// Writes conn.udl into the folder: "[oledb]", the editor's comment line and
// the connection string, each ending with CR LF.
void writeDataLink(const QString& folder, const QString& connectionString,
                   DataLinkEncoding encoding = DataLinkEncoding::Utf16LeWithBom);

// A queue row as the customer's application inserts it; nullopt is NULL.
struct QueueRow {
    int id = 1;
    std::optional<QString> userid = QStringLiteral("acct");
    std::optional<QString> pwd = QStringLiteral("secret");
    std::optional<QString> mobno = QStringLiteral("13800000000");
    std::optional<QString> msg = QStringLiteral("hello");
    std::optional<QString> intime = QStringLiteral("2026-12-30 08:30:05");
    std::optional<int> vtag = 0;
    std::optional<QString> sendvtag = QStringLiteral("as inserted");
};

// A fresh database on one backend with the queue table sendlist, and the
// connection string that reaches it. The embedded database is the file
// "短信队列.db" in the given folder (the executable's folder of the test),
// named relative to it; SQLite through ODBC is "queue.db" there, named by
// its full path; the servers' databases live apart from it.
class AdoQueue {
public:
    enum class Table { Schema, WithoutKey };

    // Table::Schema: sendlist from schema/; WithoutKey: the same columns and
    // a column "note", with no primary key.
    AdoQueue(AdoBackend backend, const QString& folder, Table table = Table::Schema);
    ~AdoQueue();
    AdoQueue(const AdoQueue&) = delete;
    AdoQueue& operator=(const AdoQueue&) = delete;

    AdoBackend backend() const { return backend_; }
    // The OLE DB connection string for conn.udl.
    QString connectionString() const;

    // Statements through the test's own connection, in the test's thread.
    void exec(const QString& statement);
    QVariant scalar(const QString& statement);
    QStringList rows(const QString& statement);
    void insert(const QueueRow& row);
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

private:
    void withOwnConnection(const std::function<void(QSqlDatabase&)>& work) const;

    AdoBackend backend_;
    QString file_;
    std::unique_ptr<ScratchDatabase> server_;
    QString connection_;
};
