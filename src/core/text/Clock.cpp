/*
 * One mutex guards both reading and replacing the clock; the text functions only format the value
 * they are given.
 */
#include "core/text/Clock.h"

#include <mutex>

namespace core {

namespace {

std::mutex clockMutex;
std::function<QDateTime()> clockOverride;

} // namespace

QDateTime currentDateTime() {
    std::lock_guard lock(clockMutex);
    // The override runs under the lock, so it must not call back into this function.
    return clockOverride ? clockOverride() : QDateTime::currentDateTime();
}

void setClockForTesting(std::function<QDateTime()> clock) {
    std::lock_guard lock(clockMutex);
    clockOverride = std::move(clock);
}

QString dateTimeText(const QDateTime& value) {
    // Milliseconds count: 00:00:00.001 still prints its time.
    if (value.time() == QTime(0, 0))
        return value.toString(QStringLiteral("yyyy-MM-dd"));
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString timeText(const QDateTime& value) {
    return value.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace core
