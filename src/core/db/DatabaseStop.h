#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace core {

// What a program's stop does to the database calls under way (each connect
// and statement of a DatabaseSession, in any thread), so that none keeps the
// stop waiting for one of its bounds:
// - a statement that changes rows on a MariaDB, MySQL or PostgreSQL server
//   and is still under way statementPatience after the stop (time enough for
//   the program's own steps to see the stop first) is cancelled by
//   the server (KILL QUERY, pg_cancel_backend), asked from a connection of
//   its own: the statement was carried out before, or is not carried out at
//   all. A process that merely ended would leave it to the server, which
//   carries it out once its lock wait is over;
// - every other call (a connect, a read, a statement on another database)
//   runs on; ending the process gives it up, which leaves nothing half done
//   on the database (a file database rolls back what it had not committed).
// Calls that start after the stop are not cancelled: they are the stop's
// own (a mark undone).

// How long after the stop a statement under way may take to end by itself.
inline constexpr std::chrono::milliseconds statementPatience{1000};

// Cancels, as above, what is under way now; returns once each such statement
// has ended or its cancel has been asked for. Any thread, once per stop.
void stopDatabaseCalls();

// The calls under way, for the operator: "connecting to ...", "the statement
// ... on ...". Any thread.
QStringList databaseCallsUnderWay();

// One connect or statement under way, for as long as the object lives; made
// on the stack of the thread that runs the call. `cancel`, when not empty,
// asks the database to end the call from elsewhere; it must not refer to the
// session, which may be gone by then.
class DatabaseCallUnderWay {
public:
    DatabaseCallUnderWay(QString what, std::function<void()> cancel = {});
    ~DatabaseCallUnderWay();
    DatabaseCallUnderWay(const DatabaseCallUnderWay&) = delete;
    DatabaseCallUnderWay& operator=(const DatabaseCallUnderWay&) = delete;

private:
    quint64 id_;
};

} // namespace core
