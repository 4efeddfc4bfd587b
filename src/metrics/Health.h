#pragma once

#include "metrics/GatewayMetrics.h"

#include <QString>
#include <chrono>

namespace metrics {

// How long after the last cycle's end a gateway still counts as working.
// One period is the pause between two cycles and the last cycle's own
// duration; the window is three periods and at most 60 s, but never less
// than one and a half periods (a gateway whose period is longer than 40 s is
// not reported between two good cycles) and never less than minimumWindow
// (a gateway that keeps sending is healthy at any pause).
inline constexpr std::chrono::milliseconds minimumWindow{5000};
std::chrono::milliseconds healthWindow(std::chrono::milliseconds pause,
                                       std::chrono::duration<double> lastCycle);

struct HealthVerdict {
    bool healthy = false;
    QString text; // one line, without a line break
};

// The /health verdict at `now`: healthy when the last cycle ended within the
// health window and reached the database, the service does not hold the
// queue, and no row blocks it; else the reason (the wait for the operator, no
// cycle yet, the service unreachable or saying "not now" since when, no cycle
// for so long, the database unreachable since when, the row that blocks the
// queue since when).
HealthVerdict healthOf(const MetricsSnapshot& snapshot, MetricsSnapshot::SteadyTime now);

} // namespace metrics
