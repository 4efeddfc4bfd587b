/*
 * Judges from a metrics snapshot whether a gateway works, and words the reason when it does not.
 * healthOf() runs through its checks in a fixed order and the first that fails gives the verdict,
 * so a snapshot with several troubles reports one. Everything is computed from the arguments, with
 * no state kept between calls.
 */
#include "metrics/Health.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace metrics {

namespace {

// Shown in the machine's local time, cut to whole seconds.
QString timeOfDay(double unixSeconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(unixSeconds * 1000.0))
        .toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

QString timeOfDay(std::chrono::system_clock::time_point time) {
    return timeOfDay(std::chrono::duration<double>(time.time_since_epoch()).count());
}

qint64 wholeSeconds(std::chrono::steady_clock::duration age) {
    return std::chrono::duration_cast<std::chrono::seconds>(age).count();
}

// The English locale groups the digits whatever the system's locale: 1234 gives "1,234 messages
// held".
QString heldMessages(qint64 rows) {
    return u"%1 %2 held"_s.arg(QLocale(QLocale::English).toString(rows),
                               rows == 1 ? u"message"_s : u"messages"_s);
}

} // namespace

std::chrono::milliseconds healthWindow(std::chrono::milliseconds pause,
                                       std::chrono::duration<double> lastCycle) {
    const auto period = pause + std::chrono::ceil<std::chrono::milliseconds>(lastCycle);
    // A period of 12 s gives 36 s. One of 50 s gives 75 s, as one and a half periods exceed the 60
    // s cap. One of 1 s gives the minimum of 5 s.
    return std::max(
        {std::min(3 * period, std::chrono::milliseconds(60s)), period * 3 / 2, minimumWindow});
}

HealthVerdict healthOf(const MetricsSnapshot& s, MetricsSnapshot::SteadyTime now) {
    if (!s.operatorWait.isEmpty())
        return {false, s.operatorWait};
    // Must come before the age is computed below, which dereferences lastCycleEnd.
    if (!s.lastCycleEnd)
        return {false, u"no cycle has ended since the start %1 s ago"_s.arg(
                           wholeSeconds(now - s.started))};
    const cycle::QueueState& q = s.queue;
    if (q.held()) {
        // One arg() call with all three texts fills the places in a single pass, so a "%1" inside
        // holdCause stays as it is.
        if (q.holdReason == cycle::Request::NotNow)
            return {false, u"SMS service says not now since %1 (%2; %3)"_s.arg(
                               timeOfDay(q.heldSince), q.holdCause, heldMessages(q.heldRows))};
        return {false, u"SMS service unreachable since %1 (%2)"_s.arg(timeOfDay(q.heldSince),
                                                                      heldMessages(q.heldRows))};
    }
    const auto age = now - *s.lastCycleEnd;
    // Checked before the database and the blocked row: once cycles have stopped, what the last one
    // found is out of date.
    if (age > healthWindow(s.pause, s.lastCycleDuration))
        return {false, u"no cycle for %1 s (one is due every %2 s)"_s.arg(wholeSeconds(age))
                           .arg(double(s.pause.count()) / 1000.0)};
    if (!s.databaseUp)
        return {false, u"database unreachable since %1"_s.arg(
                           timeOfDay(s.databaseDownSince.value_or(s.lastCycleTime)))};
    if (q.blocked())
        return {false, u"a row blocks the queue since %1 (%2)"_s.arg(timeOfDay(q.blockedSince),
                                                                     q.blockedRowName)};
    return {true,
            u"ok: the last cycle ended %1 s ago and reached the database"_s.arg(wholeSeconds(age))};
}

} // namespace metrics
