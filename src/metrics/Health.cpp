#include "metrics/Health.h"

#include <QDateTime>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace metrics {

namespace {

QString timeOfDay(double unixSeconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(unixSeconds * 1000.0))
        .toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

qint64 wholeSeconds(std::chrono::steady_clock::duration age) {
    return std::chrono::duration_cast<std::chrono::seconds>(age).count();
}

} // namespace

std::chrono::milliseconds healthWindow(std::chrono::milliseconds pause) {
    return std::max(std::min(3 * pause, std::chrono::milliseconds(60s)), pause * 3 / 2);
}

HealthVerdict healthOf(const MetricsSnapshot& s, MetricsSnapshot::SteadyTime now) {
    if (!s.operatorWait.isEmpty())
        return {false, s.operatorWait};
    const auto window = healthWindow(s.pause);
    if (!s.lastCycleEnd)
        return {false, u"no cycle has ended since the start %1 s ago"_s.arg(
                           wholeSeconds(now - s.started))};
    const auto age = now - *s.lastCycleEnd;
    if (age > window)
        return {false, u"no cycle for %1 s (one is due every %2 s)"_s.arg(wholeSeconds(age))
                           .arg(double(s.pause.count()) / 1000.0)};
    if (!s.databaseUp)
        return {false, u"database unreachable since %1"_s.arg(
                           timeOfDay(s.databaseDownSince.value_or(s.lastCycleTime)))};
    if (s.blockedRowId)
        return {false, u"a row blocks the queue since %1 (id %2)"_s.arg(timeOfDay(s.blockedSince))
                           .arg(*s.blockedRowId)};
    return {true,
            u"ok: the last cycle ended %1 s ago and reached the database"_s.arg(wholeSeconds(age))};
}

} // namespace metrics
