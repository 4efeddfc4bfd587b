#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace protocol {

// Follows one kind of failure (the database, the SMS service) across a
// gateway's cycles and gives the notes an operator needs of it: one when the
// failure starts, "<subject> failing: <cause>"; one when its cause changes,
// "<subject> still failing, now: <cause>"; and one when it ends,
// "<subject> reachable again after 42 s, 14 cycles failed". While the cause
// keeps its shape (core/output/LineShape.h: the same but for the clock that a
// statement in it carries), failures give no note: they are counted. A cause noted
// less than a minute ago is not noted again when it comes back, and at most
// maxCausesPerMinute causes are noted in any minute, so that causes that
// take turns, or change with every cycle, do not flood.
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

    static constexpr qint64 renoteAfterMs = 60000;
    static constexpr qsizetype maxCausesPerMinute = 10;

private:
    QString subject_;
    QString counted_;
    QString cause_;                    // its shape
    QHash<QString, qint64> notedAtMs_; // the causes' shapes noted in the last minute, and when
    qint64 failures_ = 0;
    qint64 sinceMs_ = 0;
};

} // namespace protocol
