#pragma once

#include <QtGlobal>

namespace metrics {

// How one request to the SMS service ended: status 200, another status, or
// no answer at all (no connection, a time limit, an answer too long).
enum class AnswerOutcome { Ok, HttpError, Failed };

// What a gateway's cycle tells as it passes its points. The cycle calls it on
// its own thread; an implementation records and returns at once, and never
// waits for anyone reading what it recorded.
class CycleReport {
public:
    virtual ~CycleReport() = default;

    virtual void cycleStarted() = 0;
    // The cycle's select on the queue table returned: the database answers.
    // `dueRows` is what the select gave (the cycles fetch its first row only,
    // so 0 or 1).
    virtual void queueRead(qint64 dueRows) = 0;
    // The id of the due row the cycle stands on, once read.
    virtual void dueRowIs(qint64 id) = 0;
    // A request to the SMS service is about to be made, and how it ended.
    virtual void requestMade() = 0;
    virtual void answerReceived(AnswerOutcome outcome) = 0;
    // The cycle's end: after its work, or after a failure it caught.
    virtual void cycleEnded() = 0;
    virtual void cycleFailed() = 0;
};

// A report that records nothing: what cycles use when no listener was asked for.
CycleReport& noCycleReport();

} // namespace metrics
