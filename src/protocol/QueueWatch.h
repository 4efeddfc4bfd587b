#pragma once

#include "cycle/CycleOutcome.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace protocol {

// Follows a gateway's queue across its cycles and gives each outcome the
// state the queue is in once that cycle has ended (cycle::QueueState):
//
// - The hold. A request that never reached the service, or that it answered
//   with "not now" (503, 429), holds the whole queue: its row stays due, and
//   the next request waits. The wait is the service's Retry-After (at most
//   maxRetryAfter), or else a pause that starts at firstPause and doubles up
//   to longestPause. The first request the service answers otherwise, or
//   that may have reached it, ends the hold.
// - The row that blocks the queue: two cycles in a row that reached the
//   database stood on the same row and left it due with a failure (it comes
//   up first again every time). It blocks from the first of those failures
//   until a cycle that reaches the database stands on another row or ends
//   without a failure; cycles that do not reach the database tell nothing of
//   it.
//
// While the queue is held, one cycle at a time makes the hold's attempt; the
// cycles of other workers under way when the hold began end as they come,
// without growing its pause.
//
// Any thread may call it; the gateway's cycles share one.
class QueueWatch {
public:
    static constexpr std::chrono::milliseconds firstPause{1000};
    static constexpr std::chrono::milliseconds longestPause{60000};
    static constexpr std::chrono::seconds maxRetryAfter{3600};

    using SteadyTime = std::chrono::steady_clock::time_point;

    // How long, from `now`, the queue is held yet: zero unless it is held and
    // the wait before the hold's next attempt has not passed.
    std::chrono::milliseconds untilNextAttempt(SteadyTime now) const;

    // How long, from `now`, a cycle must wait before it may run: zero unless
    // the queue is held. While it is, zero goes to one cycle once the hold's
    // wait has passed: that cycle, which is to start at once, is the hold's
    // attempt, and no other gets zero until it has ended.
    std::chrono::milliseconds reserveCycle(SteadyTime now);

    // The cycle has ended: updates the state from its outcome and writes the
    // state into it.
    void cycleEnded(cycle::Outcome& outcome);

    cycle::QueueState state() const;

private:
    void followHold(const cycle::Outcome& outcome);
    void followBlockedRow(const cycle::Outcome& outcome);

    mutable std::mutex mutex_;
    cycle::QueueState state_;
    std::chrono::milliseconds pause_{0}; // the hold's last growing pause
    SteadyTime pauseSince_{};            // when it was set
    // When the hold's next attempt may start.
    SteadyTime nextRequest() const { return pauseSince_ + state_.nextAttempt; }
    std::optional<SteadyTime> attempt_; // when the hold's attempt under way was reserved
    // The row the last cycle that reached the database failed on, and when.
    std::optional<QString> failedOn_;
    std::chrono::system_clock::time_point failedSince_;
};

} // namespace protocol
