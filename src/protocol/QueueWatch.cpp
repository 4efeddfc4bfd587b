#include "protocol/QueueWatch.h"

#include <algorithm>

namespace protocol {

using cycle::Request;

std::chrono::milliseconds QueueWatch::untilNextAttempt(SteadyTime now) const {
    const std::lock_guard lock(mutex_);
    if (!state_.held() || now >= nextRequest())
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(nextRequest() - now);
}

std::chrono::milliseconds QueueWatch::reserveCycle(SteadyTime now) {
    // How often a cycle that waits for the attempt under way looks again.
    constexpr std::chrono::milliseconds attemptPoll{100};
    const std::lock_guard lock(mutex_);
    if (!state_.held())
        return std::chrono::milliseconds(0);
    if (attempt_)
        return attemptPoll;
    if (now < nextRequest())
        return std::chrono::ceil<std::chrono::milliseconds>(nextRequest() - now);
    attempt_ = now;
    return std::chrono::milliseconds(0);
}

cycle::QueueState QueueWatch::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

void QueueWatch::cycleEnded(cycle::Outcome& outcome) {
    const std::lock_guard lock(mutex_);
    if (attempt_ && outcome.started >= *attempt_)
        attempt_.reset();
    followHold(outcome);
    followBlockedRow(outcome);
    outcome.queue = state_;
}

void QueueWatch::followHold(const cycle::Outcome& outcome) {
    switch (outcome.request) {
    case Request::Unreachable:
    case Request::NotNow: {
        if (!state_.held()) {
            state_.heldSince = outcome.endedAt;
            pause_ = firstPause;
        } else if (outcome.started >= pauseSince_) {
            pause_ = std::min(pause_ * 2, longestPause);
        } else {
            return; // a cycle under way before this pause: it tells nothing new
        }
        pauseSince_ = outcome.ended;
        state_.holdReason = outcome.request;
        state_.holdCause = outcome.request == Request::NotNow
                               ? QStringLiteral("HTTP %1").arg(outcome.status)
                               : outcome.requestCause;
        const std::chrono::milliseconds wait =
            outcome.retryAfter
                ? std::chrono::milliseconds(std::min(*outcome.retryAfter, maxRetryAfter))
                : pause_;
        state_.nextAttempt = wait;
        if (outcome.dueRows >= 0)
            state_.heldRows = outcome.dueRows;
        return;
    }
    case Request::Answered:
    case Request::Failed:
        if (state_.held()) {
            state_.holdReason = Request::None;
            state_.holdCause.clear();
            state_.nextAttempt = std::chrono::milliseconds(0);
        }
        return;
    case Request::None:
        // A cycle that found nothing due while the queue is held: nothing is
        // held any more, but the service has not been reached yet.
        if (state_.held() && outcome.databaseReached && outcome.row == cycle::RowFate::None &&
            !outcome.lostToOthers)
            state_.heldRows = 0;
        return;
    }
}

void QueueWatch::followBlockedRow(const cycle::Outcome& outcome) {
    if (!outcome.databaseReached)
        return;
    const bool failedOnRow =
        outcome.row == cycle::RowFate::LeftDue && outcome.failed() && !outcome.rowName.isEmpty();
    if (!failedOnRow) {
        failedOn_.reset();
        state_.blockedRowKey.reset();
        state_.blockedRowName.clear();
        state_.blockedCause.clear();
        return;
    }
    if (failedOn_ == outcome.rowName) {
        state_.blockedRowKey = outcome.rowKey;
        state_.blockedRowName = outcome.rowName;
        state_.blockedCause = outcome.cause;
        state_.blockedSince = failedSince_;
        return;
    }
    failedOn_ = outcome.rowName;
    failedSince_ = outcome.endedAt;
    state_.blockedRowKey.reset();
    state_.blockedRowName.clear();
    state_.blockedCause.clear();
}

} // namespace protocol
