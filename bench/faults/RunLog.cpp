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

std::vector<double> RunLog::killTimes() const {
    std::vector<double> times;
    for (const Event& event : events())
        if (event.kind == databaseKilledEvent)
            times.push_back(event.at);
    return times;
}

std::map<QString, int> RunLog::counts() const {
    std::map<QString, int> counts;
    for (const Event& event : events())
        ++counts[event.kind];
    return counts;
}
