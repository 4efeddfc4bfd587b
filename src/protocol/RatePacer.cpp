#include "protocol/RatePacer.h"

#include <algorithm>
#include <thread>

namespace protocol {

RatePacer::RatePacer(double perSecond)
    : interval_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / perSecond))) {}

bool RatePacer::waitForTurn(const std::atomic<bool>& stop) {
    // How often a waiting caller looks whether it is to stop.
    constexpr std::chrono::milliseconds stopPoll{50};
    Clock::time_point turn;
    {
        const std::lock_guard lock(mutex_);
        turn = std::max(next_, Clock::now());
        next_ = turn + interval_;
    }
    for (;;) {
        if (stop)
            return false;
        const auto left = turn - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, stopPoll));
    }
}

} // namespace protocol
