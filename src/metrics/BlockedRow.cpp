/*
 * Remembers the row of the last failed cycle and compares the next failure with it.
 */
#include "metrics/BlockedRow.h"

namespace metrics {

void BlockedRow::cycleEnded(std::optional<qint64> dueRow, bool failed, double time) {
    if (!failed || !dueRow) {
        failedOn_.reset();
        blocked_ = false;
    } else if (failedOn_ && failedOn_->id == *dueRow) {
        // failedOn_ stays as it is, keeping the first failure's time.
        blocked_ = true;
    } else {
        failedOn_ = Failure{*dueRow, time};
        blocked_ = false;
    }
}

} // namespace metrics
