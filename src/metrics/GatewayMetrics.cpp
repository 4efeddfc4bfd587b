#include "metrics/GatewayMetrics.h"

#include <QDateTime>
#include <algorithm>

namespace metrics {

namespace {

double unixNow() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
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

void GatewayMetrics::cycleStarted() {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    cycleStart_ = now;
    queueReached_ = false;
    headRowId_.reset();
}

void GatewayMetrics::queueRead(qint64 dueRows) {
    const std::lock_guard lock(mutex_);
    queueReached_ = true;
    state_.dueRows = dueRows;
}

void GatewayMetrics::dueRowIs(qint64 id) {
    const std::lock_guard lock(mutex_);
    headRowId_ = id;
}

void GatewayMetrics::requestMade() {
    const double now = unixNow();
    const std::lock_guard lock(mutex_);
    ++state_.requests;
    state_.lastSendTime = now;
}

void GatewayMetrics::answerReceived(AnswerOutcome outcome) {
    const std::lock_guard lock(mutex_);
    switch (outcome) {
    case AnswerOutcome::Ok:
        ++state_.answersOk;
        break;
    case AnswerOutcome::HttpError:
        ++state_.answersHttpError;
        break;
    case AnswerOutcome::Failed:
        ++state_.answersFailed;
        break;
    }
}

void GatewayMetrics::cycleEnded() {
    end(false);
}

void GatewayMetrics::cycleFailed() {
    end(true);
}

void GatewayMetrics::end(bool failed) {
    const auto now = std::chrono::steady_clock::now();
    const double time = unixNow();
    const std::lock_guard lock(mutex_);
    ++state_.cycles;
    if (failed)
        ++state_.cycleFailures;
    const double seconds = std::chrono::duration<double>(now - cycleStart_).count();
    const auto bucket =
        std::lower_bound(cycleDurationBounds.begin(), cycleDurationBounds.end(), seconds) -
        cycleDurationBounds.begin();
    ++state_.durationCounts[std::size_t(bucket)];
    state_.durationSumSeconds += seconds;
    state_.lastCycleEnd = now;
    state_.lastCycleTime = time;

    if (!queueReached_) {
        state_.databaseUp = false;
        if (!state_.databaseDownSince)
            state_.databaseDownSince = time;
        return;
    }
    state_.databaseUp = true;
    state_.databaseDownSince.reset();
    blocked_.cycleEnded(headRowId_, failed, time);
    state_.blockedRowId = blocked_.row();
    state_.blockedSince = blocked_.since();
}

} // namespace metrics
