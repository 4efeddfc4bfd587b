#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

class RunLog;

using Text = std::optional<QString>; // no value: NULL

// One row as the writer inserted it, the record that the end of the run
// compares the table against.
struct WrittenRow {
    int id = 0;
    Text userid, pwd, mobno, msg;
    Text intime; // date-time text, as inserted
    std::optional<int> vtag;
    Text sendvtag;           // never NULL, so that a written answer always shows
    double insertedAt = 0;   // run seconds when the insert was known to have committed
    bool frontPhase = false; // inserted in the phase of rows no gateway may send
};

// Date-time texts that the server stores (under a mode that lets it) and no
// gateway can read as a date: a row with one in intime must never be sent.
inline const QString zeroDateTime = QStringLiteral("0000-00-00 00:00:00");
inline const QString invalidDateTime = QStringLiteral("2025-02-30 10:00:00");
// True when the row's intime is such a text.
bool intimeUnreadable(const WrittenRow& row);

// Makes the rows of a run: text columns with NULL and empty values, blanks at
// the ends, Chinese text, quotes, '&', '%', '#', line breaks and now and then
// a NUL inside msg; a unique token "[#id]" in one column (in msg before its
// NUL) makes every row's four trimmed values unique. Most rows are due at
// once, some later in the run, some never (vtag NULL, intime NULL or far
// ahead).
class RowFactory {
public:
    // dueUnsendable: due rows may have a NULL text column or an unreadable
    // intime (multi-relay marks such a row and skips it); otherwise NULL text
    // goes only into rows never due, and intime is always readable.
    RowFactory(unsigned seed, bool dueUnsendable);
    WrittenRow next(int id, const QDateTime& now);
    // A due row that stands before the others with the given vtag, with a
    // flaw that no gateway may send: "userid", "pwd", "mobno" or "msg" NULL,
    // intime "zero date" or "invalid date"; or, for an empty flaw, none.
    WrittenRow frontRow(int id, const QDateTime& now, const QString& flaw, int vtag);

private:
    QString content(int maxPieces);
    QString column(int maxPieces, double emptyShare);

    std::mt19937 random_;
    bool dueUnsendable_;
};

// Inserts the row with bound values in one statement; false when the server
// failed (the row may or may not have been committed).
bool insertRow(QSqlDatabase& db, const WrittenRow& row, QSqlError* error = nullptr);

// A thread that keeps inserting rows at random intervals through a
// connection of its own, across the server's deaths: an insert whose outcome
// a failure hid is looked up once the server is back, and made again only
// when it is not there.
class QueueWriter {
public:
    QueueWriter(const QString& socketPath, RowFactory factory, double meanIntervalSeconds,
                int firstId, RunLog& log);
    ~QueueWriter();
    QueueWriter(const QueueWriter&) = delete;
    QueueWriter& operator=(const QueueWriter&) = delete;

    void start();
    // Ends the thread after the insert under way has been settled.
    void stop();
    std::vector<WrittenRow> rows() const;
    int failedInserts() const { return failedInserts_; }

private:
    void run();

    QString socketPath_;
    RowFactory factory_;
    double meanInterval_;
    int nextId_;
    RunLog& log_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> failedInserts_{0};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<WrittenRow> rows_;
};

// A QMYSQL connection as root over the server's socket.
QSqlDatabase openRootConnection(const QString& name, const QString& socketPath,
                                const QString& database = QStringLiteral("queue"));
