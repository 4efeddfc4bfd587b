#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace protocol {

// A cap on the rate of a gateway's requests, shared by its workers, that
// spaces them evenly: each turn comes one interval (a second divided by the
// rate) after the one before, or at once when the last turn is longer ago.
// Turns not taken do not pile up, so that the rate never comes in a burst.
class RatePacer {
public:
    explicit RatePacer(double perSecond);

    // Waits for the caller's turn; false when `stop` was set first. Any
    // thread may call it.
    bool waitForTurn(const std::atomic<bool>& stop);

private:
    using Clock = std::chrono::steady_clock;

    const Clock::duration interval_;
    std::mutex mutex_;
    Clock::time_point next_{};
};

} // namespace protocol
