#pragma once

#include <QString>
#include <chrono>
#include <optional>

// What one cycle of a gateway came to, as one value. Every gateway's cycle
// ends in one (protocol/CyclePipeline.h), and everything an operator sees of
// the cycle is derived from it, each by one rule: the Log memo's lines
// (protocol/CycleLogLines.h), the notes on standard error
// (protocol/CycleNotes.h), the metrics and /health (metrics/).
namespace cycle {

// How the cycle's request to the SMS service went.
enum class Request {
    None,        // no request was made
    Answered,    // the service answered, with any status but "not now"
    Unreachable, // it never reached the service: no byte of it was written to a
                 // connection the service accepted (name, connect, TLS, proxy)
    NotNow,      // the service answered 503 or 429: it handled nothing
    Failed,      // it may have reached the service, but no answer came (a reset, a
                 // time limit, an answer longer than the cap)
};

// What became of the row the cycle stood on.
enum class RowFate {
    None,    // no due row for this gateway: none was due, or the database was not
             // reached, or other gateways took every candidate
    Taken,   // vtag 1: never offered again
    LeftDue, // still due and untouched: a stop came first, or the row could not be
             // taken, read or recorded
    Held,    // still due and untouched because the service cannot take it now
             // (Unreachable, NotNow): the queue is held
};

// Where a cycle failed, if it did.
enum class Failure {
    None,
    Objects,  // its database objects could not be set up
    Database, // the database was not reached, or the select failed
    Row,      // the due row could not be taken or read
    Record,   // the answer could not be stored
};

// How the answer was stored (RowFate::Taken).
enum class Stored {
    None,      // nothing stored
    Whole,     // sendvtag holds the answer
    Cut,       // sendvtag holds the start of the answer that the column takes
    TakenOnly, // sendvtag takes no part of it: vtag 1 alone
};

// What was stored of an answer: how, and for a cut answer how many of its
// characters.
struct StoredAnswer {
    Stored how = Stored::None;
    qsizetype characters = 0; // of the answer
    qsizetype stored = 0;     // of them, stored
};

// The row's values as the Log memo shows them: as stored, not trimmed. The
// password is not among them.
struct ShownRow {
    QString userid;
    QString mobno;
    QString msg;
    QString intime; // date-time text
};

// The queue across cycles, as it stands once this cycle has ended
// (protocol/QueueWatch.h).
struct QueueState {
    // Why the service holds the queue: it cannot be reached (Unreachable) or
    // says "not now" (NotNow); None while it is not held.
    Request holdReason = Request::None;
    bool held() const { return holdReason != Request::None; }
    std::chrono::system_clock::time_point heldSince;
    QString holdCause;                        // the failure, or "HTTP 503"
    std::chrono::milliseconds nextAttempt{0}; // the wait before the next request
    qint64 heldRows = 0;                      // rows due at the last attempt of the hold

    // A row blocks the queue: two cycles in a row stood on it and left it
    // due with a failure.
    std::optional<qint64> blockedRowKey;
    QString blockedRowName;
    QString blockedCause;
    std::chrono::system_clock::time_point blockedSince;
    bool blocked() const { return !blockedRowName.isEmpty(); }
};

struct Outcome {
    using SteadyTime = std::chrono::steady_clock::time_point;

    SteadyTime started;
    SteadyTime ended;
    std::chrono::system_clock::time_point endedAt; // the same moment, as a time of day

    bool databaseReached = false; // the select returned
    QString statement;            // the select's text, as the cycle ran it
    bool lostToOthers = false;    // other gateways took every candidate first

    // The due row the cycle stood on: its key as a whole number where it has
    // one, and its name as notes give it ("row id 7").
    std::optional<qint64> rowKey;
    QString rowName;
    RowFate row = RowFate::None;
    std::optional<ShownRow> shown; // once read

    Request request = Request::None;
    QString maskedUrl;                              // a failed request's URL, its secrets masked
    long status = 0;                                // the answer's status, when one came
    QString answer;                                 // the answer as the edition gives it
    QString requestCause;                           // why no answer came
    std::optional<std::chrono::seconds> retryAfter; // NotNow: what the service asked

    StoredAnswer stored;

    Failure failure = Failure::None;
    QString cause; // why the cycle failed, secrets masked

    // A stop came during the cycle and ended it early; what it did to the row
    // is in `row`.
    bool stopped = false;
    qint64 dueRows = -1; // counted while the queue is held; -1: not counted

    QueueState queue;

    bool requestMade() const { return request != Request::None; }
    bool failed() const { return failure != Failure::None; }
    std::chrono::duration<double> duration() const { return ended - started; }
};

// Where a gateway's outcomes go. Called on the thread that ran the cycle;
// an implementation records and returns at once.
class OutcomeSink {
public:
    virtual ~OutcomeSink() = default;
    virtual void cycleEnded(const Outcome& outcome) = 0;
};

// A sink that records nothing.
OutcomeSink& noOutcomeSink();

} // namespace cycle
