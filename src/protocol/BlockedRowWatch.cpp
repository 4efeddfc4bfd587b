#include "protocol/BlockedRowWatch.h"

std::optional<QString> BlockedRowWatch::blocks(const QString& rowName, const QString& cause) {
    if (blocked_ && blocked_->rowName == rowName && blocked_->cause == cause)
        return std::nullopt;
    blocked_ = BlockedRow{rowName, cause};
    return QStringLiteral("%1 blocks the queue: %2").arg(rowName, cause);
}

std::optional<QString> BlockedRowWatch::moved() {
    if (!blocked_)
        return std::nullopt;
    const QString rowName = blocked_->rowName;
    blocked_.reset();
    return QStringLiteral("%1 no longer blocks the queue").arg(rowName);
}
