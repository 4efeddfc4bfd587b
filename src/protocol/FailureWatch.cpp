#include "protocol/FailureWatch.h"

#include "core/output/LineShape.h"

#include <utility>

namespace protocol {

FailureWatch::FailureWatch(QString subject, QString counted)
    : subject_(std::move(subject))
    , counted_(std::move(counted)) {}

std::optional<QString> FailureWatch::failed(const QString& cause, qint64 nowMs) {
    const QString shape = core::lineShape(cause);
    if (failures_++ == 0) {
        sinceMs_ = nowMs;
        cause_ = shape;
        notedAtMs_.insert(shape, nowMs);
        return QStringLiteral("%1 failing: %2").arg(subject_, cause);
    }
    if (shape == cause_)
        return std::nullopt;
    cause_ = shape;
    notedAtMs_.removeIf([&](const auto& entry) { return nowMs - entry.value() >= renoteAfterMs; });
    if (notedAtMs_.contains(shape) || notedAtMs_.size() >= maxCausesPerMinute)
        return std::nullopt;
    notedAtMs_.insert(shape, nowMs);
    return QStringLiteral("%1 still failing, now: %2").arg(subject_, cause);
}

std::optional<QString> FailureWatch::succeeded(qint64 nowMs) {
    if (failures_ == 0)
        return std::nullopt;
    const qint64 failures = std::exchange(failures_, 0);
    cause_.clear();
    notedAtMs_.clear();
    return QStringLiteral("%1 reachable again after %2 s, %3 %4%5 failed")
        .arg(subject_)
        .arg((nowMs - sinceMs_) / 1000)
        .arg(failures)
        .arg(counted_, failures == 1 ? QString() : QStringLiteral("s"));
}

} // namespace protocol
