/*
 * Stamps events on a clock whose zero is the first runSeconds call, and keeps them under a mutex;
 * events() returns a copy, taken under the lock.
 */
#include "bench/faults/RunLog.h"

double runSeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunLog::record(const QString& kind, const QString& detail) {
    const double at = runSeconds();
    std::lock_guard lock(mutex_);
    events_.push_back({at, kind, detail});
}

std::vector<RunLog::Event> RunLog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}
