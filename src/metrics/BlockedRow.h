#pragma once

#include <QtGlobal>
#include <optional>

namespace metrics {

// Whether one row blocks the queue, from the cycles that reached it.
//
// A row blocks the queue when two cycles in a row stood on it and failed
// after their select: it stays due and comes up first again (one failure
// alone may be a row taken before the failure, or a passing fault). It
// blocks since the first of those failures, until a cycle that reaches the
// queue ends well or stands on another row; cycles that do not reach the
// database tell nothing of it, and are not given to it.
class BlockedRow {
public:
    // A cycle that reached the queue ended at `time` (Unix seconds): the due
    // row it stood on (none when the queue had none), and whether it failed.
    void cycleEnded(std::optional<qint64> dueRow, bool failed, double time);

    // The row that blocks the queue, while one does.
    std::optional<qint64> row() const {
        return blocked_ ? std::optional(failedOn_->id) : std::nullopt;
    }
    // Since when it blocks (Unix seconds); only while one does.
    double since() const { return failedOn_ ? failedOn_->time : 0; }

private:
    struct Failure {
        qint64 id;
        double time;
    };
    // The row the last cycle failed on, and when it first did.
    std::optional<Failure> failedOn_;
    bool blocked_ = false;
};

} // namespace metrics
