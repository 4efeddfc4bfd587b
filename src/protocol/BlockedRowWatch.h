#pragma once

#include <QString>
#include <optional>

// Follows the row that blocks a gateway's queue: the due row that comes
// first and cannot be taken (its id no 32-bit integer, a NULL text column,
// an unreadable intime), so that every cycle stands on it again. It is
// named once, "row id 7 blocks the queue: <cause>", not each cycle, and
// again only when another row or another cause blocks; "row id 7 no longer
// blocks the queue" when the queue moves on.
class BlockedRowWatch {
public:
    struct BlockedRow {
        QString rowName; // as notes name a row ("row id 7", queue::rowName)
        QString cause;
    };

    // The cycle stood on this row and could not take it: the note to write,
    // if any.
    std::optional<QString> blocks(const QString& rowName, const QString& cause);
    // The queue moved (a row taken, or none due): the note that the blocked
    // row no longer blocks, if one did.
    std::optional<QString> moved();

    // The row that blocks the queue now, if any.
    const std::optional<BlockedRow>& blocked() const { return blocked_; }

private:
    std::optional<BlockedRow> blocked_;
};
