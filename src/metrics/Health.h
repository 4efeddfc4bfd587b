#pragma once

#include "metrics/GatewayMetrics.h"

#include <QString>
#include <chrono>

namespace metrics {

// How long after the last cycle's end a gateway still counts as working:
// three pauses and at most 60 s, but never less than one and a half pauses,
// so that a gateway whose pause is longer than 40 s is not reported between
// two good cycles.
std::chrono::milliseconds healthWindow(std::chrono::milliseconds pause);

struct HealthVerdict {
    bool healthy = false;
    QString text; // one line, without a line break
};

// The /health verdict at `now`: healthy when the last cycle ended within the
// health window and reached the database, and no row blocks the queue; else
// the reason (the wait for the operator, no cycle, the database unreachable
// since when, the row that blocks the queue since when).
HealthVerdict healthOf(const MetricsSnapshot& snapshot, MetricsSnapshot::SteadyTime now);

} // namespace metrics
