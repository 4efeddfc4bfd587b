#pragma once

#include "cycle/CycleOutcome.h"
#include "protocol/FailureWatch.h"
#include "protocol/OperatorNote.h"

#include <QString>
#include <functional>
#include <mutex>

namespace protocol {

// The notes on standard error that tell an operator, beyond the Log memo's
// fixed lines, why a gateway's cycles fail and what became of a row,
// derived from each cycle's outcome:
// - the database failing, its cause changing, and its end once a cycle
//   succeeds (FailureWatch);
// - the SMS service failing after a request reached it, and its end;
// - the hold of the queue, when it starts (with its cause) and when it ends
//   ("SMS service reachable again after 42 s; 1,200 messages were held");
// - the row that blocks the queue, when it starts to and when it no longer
//   does;
// - a row taken but not sent, or sent but stored without its answer or with
//   the answer cut;
// - the row a stop found in hand, and what became of it.
// Each note is of its kind: a cause, or an end (OperatorNote.h). Causes
// reach it with their secrets masked. Any thread may call it.
class CycleNotes final : public cycle::OutcomeSink {
public:
    using Note = std::function<void(const QString& text, NoteKind kind)>;

    // note: where the notes go; standard error (OperatorNote.h) by default.
    explicit CycleNotes(Note note = {});

    void cycleEnded(const cycle::Outcome& outcome) override;

private:
    void noteHold(const cycle::Outcome& o);
    void noteBlockedRow(const cycle::Outcome& o);
    void noteRow(const cycle::Outcome& o);
    void noteStop(const cycle::Outcome& o);
    void write(const std::optional<QString>& text, NoteKind kind = NoteKind::Cause) const;

    std::mutex mutex_;
    Note note_;
    FailureWatch database_{QStringLiteral("database"), QStringLiteral("cycle")};
    FailureWatch service_{QStringLiteral("SMS service"), QStringLiteral("request")};
    cycle::QueueState noted_; // the queue's state as last noted
};

} // namespace protocol
