/*
 * Gathers the outcomes of a gateway's cycles into one MetricsSnapshot guarded by a mutex.
 * cycleEnded() adds each outcome under the lock, and snapshot() copies the whole state under the
 * same lock, so a reader never sees half of a cycle's changes. The counters only grow, while the
 * fields on the queue and the last cycle are replaced.
 */
#include "metrics/GatewayMetrics.h"

#include <algorithm>

namespace metrics {

namespace {

double unixTime(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

} // namespace

GatewayMetrics::GatewayMetrics(QString program, QString version) {
    state_.program = std::move(program);
    state_.version = std::move(version);
    state_.started = std::chrono::steady_clock::now();
}

void GatewayMetrics::setDatabaseType(const QString& type) {
    const std::lock_guard lock(mutex_);
    state_.databaseType = type;
}

void GatewayMetrics::setPause(std::chrono::milliseconds pause) {
    const std::lock_guard lock(mutex_);
    state_.pause = pause;
}

void GatewayMetrics::setOperatorWait(const QString& reason) {
    const std::lock_guard lock(mutex_);
    state_.operatorWait = reason;
}

MetricsSnapshot GatewayMetrics::snapshot() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

void GatewayMetrics::cycleEnded(const cycle::Outcome& o) {
    const double time = unixTime(o.endedAt);
    const std::lock_guard lock(mutex_);
    switch (o.request) {
    case cycle::Request::None:
        break;
    case cycle::Request::Answered:
        // Any answered status counts as a send, so lastSendTime moves for an HTTP error too.
        ++(o.status == 200 ? state_.requestsOk : state_.requestsHttpError);
        state_.lastSendTime = time;
        break;
    case cycle::Request::NotNow:
        ++state_.requestsNotNow;
        break;
    case cycle::Request::Unreachable:
        ++state_.requestsUnreachable;
        break;
    case cycle::Request::Failed:
        ++state_.requestsFailed;
        break;
    }
    ++state_.cycles;
    if (o.failed())
        ++state_.cycleFailures;
    const double seconds = o.duration().count();
    // Finds the first bound not below the duration: 0.01 s goes to bucket 0, 0.03 s to bucket 2
    // (up to 0.05), and 61 s to index 12, the extra element past the bounds.
    const auto bucket =
        std::lower_bound(cycleDurationBounds.begin(), cycleDurationBounds.end(), seconds) -
        cycleDurationBounds.begin();
    ++state_.durationCounts[std::size_t(bucket)];
    state_.durationSumSeconds += seconds;
    state_.lastCycleDuration = o.duration();
    state_.lastCycleEnd = o.ended;
    state_.lastCycleTime = time;
    state_.queue = o.queue;

    if (!o.databaseReached) {
        state_.databaseUp = false;
        // Only the first failure in a row sets the time; later ones keep it until a cycle reaches
        // the database.
        if (!state_.databaseDownSince)
            state_.databaseDownSince = time;
        // dueRows keeps its last known value, as this cycle learned nothing of the queue.
        return;
    }
    state_.databaseUp = true;
    state_.databaseDownSince.reset();
    state_.dueRows = o.rowName.isEmpty() ? 0 : 1;
}

} // namespace metrics
