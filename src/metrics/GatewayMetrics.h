#pragma once

#include "cycle/CycleOutcome.h"

#include <QString>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>

namespace metrics {

// The upper bounds, in seconds, of the cycle duration histogram's buckets
// (+Inf follows them).
inline constexpr std::array<double, 12> cycleDurationBounds{0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                            1,    2.5,   5,    10,  30,   60};

// What a gateway's cycles came to so far, copied out at one moment. Times of
// day are Unix seconds; ages are measured on the steady clock.
struct MetricsSnapshot {
    using SteadyTime = std::chrono::steady_clock::time_point;

    QString program;
    QString version;
    QString databaseType;
    std::chrono::milliseconds pause{0}; // the longest wait between two cycles that find rows
    // Why no cycle runs until the operator acts (ado-relay before its start
    // button is clicked); empty while cycles run.
    QString operatorWait;

    // Requests by how they went (cycle::Request).
    quint64 requestsOk = 0;          // answered with status 200
    quint64 requestsHttpError = 0;   // answered with another status, but "not now"
    quint64 requestsFailed = 0;      // may have reached the service; no answer
    quint64 requestsUnreachable = 0; // never reached the service
    quint64 requestsNotNow = 0;      // answered 503 or 429
    quint64 cycles = 0;              // ended ones, failed ones included
    quint64 cycleFailures = 0;
    // Per bucket (not cumulative); the last one counts what lies above every bound.
    std::array<quint64, cycleDurationBounds.size() + 1> durationCounts{};
    double durationSumSeconds = 0;
    std::chrono::duration<double> lastCycleDuration{0};

    bool databaseUp = false;                 // the last ended cycle's select returned
    std::optional<double> databaseDownSince; // from the first ended cycle in a row that did not
    double lastSendTime = 0;                 // the last request the service answered; 0: none yet
    double lastCycleTime = 0;                // 0: no cycle ended yet
    std::optional<SteadyTime> lastCycleEnd;
    qint64 dueRows = 0;

    cycle::QueueState queue; // as the last cycle left it

    SteadyTime started;

    // Messages the service answered (the "not now" ones are not sent).
    quint64 messagesSent() const { return requestsOk + requestsHttpError; }
    // Whether the service could be reached at the last attempt.
    bool serviceUp() const { return queue.holdReason != cycle::Request::Unreachable; }
};

// The record of one gateway's cycles, for its metrics listener: an outcome
// sink that any cycle thread calls while the listener's thread takes
// snapshots. Each call holds a mutex only while it changes a few numbers, so
// a cycle never waits for a scrape beyond that.
class GatewayMetrics final : public cycle::OutcomeSink {
public:
    GatewayMetrics(QString program, QString version);

    void setDatabaseType(const QString& type);
    void setPause(std::chrono::milliseconds pause);
    // What the gateway waits for from its operator; empty: nothing.
    void setOperatorWait(const QString& reason);

    MetricsSnapshot snapshot() const;

    void cycleEnded(const cycle::Outcome& outcome) override;

private:
    mutable std::mutex mutex_;
    MetricsSnapshot state_;
};

} // namespace metrics
