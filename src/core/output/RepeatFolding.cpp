/*
 * Folds repeated lines: add writes a line at once or holds it as part of a copy, a complete copy
 * becomes a count in copyComplete, and a broken one is written out by endRepeat. The newest
 * period_ shapes in recent_ are the group, and the size of held_ is the position within its copy.
 * No timer runs here, so waiting output moves only when add, flushDue or finish is called.
 */
#include "core/output/RepeatFolding.h"

#include "core/output/LineShape.h"

namespace core {

RepeatFolding::RepeatFolding(Write write)
    : write_(std::move(write)) {}

QString RepeatFolding::summaryText(int lines, qint64 times) {
    const QString which =
        lines == 1 ? QStringLiteral("line") : QStringLiteral("%1 lines").arg(lines);
    const QString count =
        times == 1 ? QStringLiteral("1 time") : QStringLiteral("%1 times").arg(times);
    return QStringLiteral("(the last %1 repeated %2)").arg(which, count);
}

void RepeatFolding::writeNew(const Line& line, const QString& shape) {
    write_(line);
    recent_.append(shape);
    if (recent_.size() > longestGroup)
        recent_.removeFirst();
}

void RepeatFolding::writeSummary() {
    if (uncounted_ == 0)
        return;
    write_({lastCopyStamp_, summaryText(period_, uncounted_)});
    uncounted_ = 0;
}

void RepeatFolding::endRepeat() {
    if (confirmed_) {
        writeSummary();
        recent_.clear();
    }
    const QList<Line> held = std::exchange(held_, {});
    period_ = 0;
    confirmed_ = false;
    for (const Line& line : held)
        writeNew(line, lineShape(line.text));
}

int RepeatFolding::periodStartedBy(const QString& shape) const {
    // The nearest match wins: after shapes A, B, A another A gives 1, not 3.
    for (int period = 1; period <= recent_.size(); ++period) {
        if (recent_.at(recent_.size() - period) == shape)
            return period;
    }
    return 0;
}

void RepeatFolding::copyComplete(qint64 nowMs) {
    lastCopyStamp_ = held_.constLast().stamp;
    held_.clear();
    if (!confirmed_) {
        confirmed_ = true;
        summarySinceMs_ = nowMs;
    }
    ++uncounted_;
    if (nowMs - summarySinceMs_ >= summaryIntervalMs) {
        writeSummary();
        summarySinceMs_ = nowMs;
    }
}

void RepeatFolding::add(const Line& line, qint64 nowMs) {
    const QString shape = lineShape(line.text);
    if (period_ > 0) {
        // The line the group has next: the copy goes on where it stands.
        const qsizetype expected = recent_.size() - period_ + held_.size();
        // With 5 shapes written, a period of 3 and one line held, the expected index is 5 - 3 + 1
        // = 3.
        if (recent_.at(expected) == shape) {
            if (held_.isEmpty())
                heldSinceMs_ = nowMs;
            held_.append(line);
            if (held_.size() == period_)
                copyComplete(nowMs);
            return;
        }
        // Held lines of an unconfirmed group now join recent_, so this line can match them: after
        // A, B and a held A, another A starts a group of one.
        endRepeat();
    }
    period_ = periodStartedBy(shape);
    if (period_ == 0) {
        writeNew(line, shape);
        return;
    }
    heldSinceMs_ = nowMs;
    held_.append(line);
    // A group of one line completes here at once, so its copies are never held.
    if (held_.size() == period_)
        copyComplete(nowMs);
}

std::optional<qint64> RepeatFolding::nextDueMs() const {
    // A held copy's deadline comes first, because flushDue writes no periodic summary while lines
    // are held.
    if (!held_.isEmpty())
        return heldSinceMs_ + holdMs;
    if (uncounted_ > 0)
        return summarySinceMs_ + summaryIntervalMs;
    return std::nullopt;
}

void RepeatFolding::flushDue(qint64 nowMs) {
    if (!held_.isEmpty() && nowMs - heldSinceMs_ >= holdMs) {
        endRepeat();
        return;
    }
    if (held_.isEmpty() && uncounted_ > 0 && nowMs - summarySinceMs_ >= summaryIntervalMs) {
        writeSummary();
        summarySinceMs_ = nowMs;
    }
}

void RepeatFolding::finish() {
    endRepeat();
}

} // namespace core
