#pragma once

#include "metrics/BlockedRow.h"
#include "metrics/CycleReport.h"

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

// What a gateway's cycles have reported so far, copied out at one moment.
// Times of day are Unix seconds; ages are measured on the steady clock.
struct MetricsSnapshot {
    using SteadyTime = std::chrono::steady_clock::time_point;

    QString program;
    QString version;
    QString databaseType;
    std::chrono::milliseconds pause{0}; // the wait between two cycles
    // Why no cycle runs until the operator acts (ado-relay before its start
    // button is clicked); empty while cycles run.
    QString operatorWait;

    quint64 requests = 0;
    quint64 answersOk = 0;
    quint64 answersHttpError = 0;
    quint64 answersFailed = 0;
    quint64 cycles = 0; // ended ones, failed ones included
    quint64 cycleFailures = 0;
    // Per bucket (not cumulative); the last one counts what lies above every bound.
    std::array<quint64, cycleDurationBounds.size() + 1> durationCounts{};
    double durationSumSeconds = 0;

    bool databaseUp = false;                 // the last ended cycle's select returned
    std::optional<double> databaseDownSince; // from the first ended cycle in a row that did not
    double lastSendTime = 0;                 // 0: no request yet
    double lastCycleTime = 0;                // 0: no cycle ended yet
    std::optional<SteadyTime> lastCycleEnd;
    qint64 dueRows = 0;
    std::optional<qint64> blockedRowId; // the row the last cycles failed on, while they do
    double blockedSince = 0;
    SteadyTime started;
};

// The record of one gateway's cycles, for its metrics listener: a
// CycleReport that any one cycle thread calls while the listener's thread
// takes snapshots. Each call holds a mutex only while it changes a few
// numbers, so a cycle never waits for a scrape beyond that. Which row blocks
// the queue follows the rule of BlockedRow.
class GatewayMetrics final : public CycleReport {
public:
    GatewayMetrics(QString program, QString version);

    void setDatabaseType(const QString& type);
    void setPause(std::chrono::milliseconds pause);
    // What the gateway waits for from its operator; empty: nothing.
    void setOperatorWait(const QString& reason);

    MetricsSnapshot snapshot() const;

    void cycleStarted() override;
    void queueRead(qint64 dueRows) override;
    void dueRowIs(qint64 id) override;
    void requestMade() override;
    void answerReceived(AnswerOutcome outcome) override;
    void cycleEnded() override;
    void cycleFailed() override;

private:
    void end(bool failed);

    mutable std::mutex mutex_;
    MetricsSnapshot state_;
    // The cycle under way.
    MetricsSnapshot::SteadyTime cycleStart_;
    bool queueReached_ = false;
    std::optional<qint64> headRowId_;
    BlockedRow blocked_;
};

} // namespace metrics
