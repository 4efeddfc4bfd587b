#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace core {

// Collapses repeats in a stream of log lines, as a gateway's copy of its log
// on standard output does: a line, or a group of up to longestGroup lines,
// that comes again right after itself is written once; its further copies
// are counted, and "(the last N lines repeated M times)" is written at most
// once a minute while they go on, and when something else comes. Lines are
// compared by their shape (LineShape.h): a statement that differs from the
// one before only in the clock written into it is a copy. Lines that differ
// otherwise (a queue that moves) are written at once, one by one.
//
// A summary always follows the lines it counts: once a repeat has ended, a
// later copy is looked for only among the lines written after its summary.
//
// To tell a group's second copy from lines that only start like it, the
// lines of a copy begun are held back until the copy is complete, for at most
// holdMs; a copy that breaks off or takes longer is written as it came.
//
// Times are milliseconds of a monotonic clock, given by the caller; each line
// carries the stamp it is written with. The summary carries the stamp of the
// last copy it counts.
class RepeatFolding {
public:
    static constexpr int longestGroup = 10;
    static constexpr qint64 holdMs = 1000;
    static constexpr qint64 summaryIntervalMs = 60000;

    struct Line {
        QDateTime stamp;
        QString text;
    };
    using Write = std::function<void(const Line& line)>;

    explicit RepeatFolding(Write write);

    void add(const Line& line, qint64 nowMs);
    // Writes what is due by now: held lines that have waited holdMs, a
    // summary a minute after the last one.
    void flushDue(qint64 nowMs);
    // When flushDue next has something to do; none while nothing waits.
    std::optional<qint64> nextDueMs() const;
    // Writes everything still waiting, as at the end of the log.
    void finish();

    // "(the last N lines repeated M times)", in the singular where N or M is 1.
    static QString summaryText(int lines, qint64 times);

private:
    void writeNew(const Line& line, const QString& shape);
    void writeSummary();
    // The repeat is over: its summary, then the lines held back.
    void endRepeat();
    void copyComplete(qint64 nowMs);
    // The period of a group that the line would start a copy of; 0 if none.
    int periodStartedBy(const QString& shape) const;

    Write write_;
    QStringList recent_;     // the shapes of the last lines written, oldest first, at most
                             // longestGroup, none from before the last repeat's summary
    int period_ = 0;         // lines in the group being repeated or tried; 0: none
    bool confirmed_ = false; // one copy of the group has come whole
    QList<Line> held_;       // the copy begun
    qint64 heldSinceMs_ = 0;
    qint64 uncounted_ = 0;      // copies folded since the last summary
    qint64 summarySinceMs_ = 0; // the last summary, or the repeat's start
    QDateTime lastCopyStamp_;
};

} // namespace core
