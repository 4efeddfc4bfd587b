#pragma once

#include <QString>
#include <optional>

// Follows one kind of failure (the database, the SMS service) across a
// gateway's cycles and gives the notes an operator needs of it: one when the
// failure starts, "<subject> failing: <cause>"; one when its cause changes,
// "<subject> still failing, now: <cause>"; and one when it ends,
// "<subject> reachable again after 42 s, 14 cycles failed". While the cause
// stays the same, failures give no note: they are counted.
//
// Times are milliseconds of a monotonic clock, given by the caller.
class FailureWatch {
public:
    // counted: what one failure counts as, in the singular ("cycle").
    FailureWatch(QString subject, QString counted);

    // One more failure with this cause: the note to write, if any.
    std::optional<QString> failed(const QString& cause, qint64 nowMs);
    // A success: the note that the failure has ended, if one was under way.
    std::optional<QString> succeeded(qint64 nowMs);

    bool failing() const { return failures_ > 0; }

private:
    QString subject_;
    QString counted_;
    QString cause_;
    qint64 failures_ = 0;
    qint64 sinceMs_ = 0;
};
