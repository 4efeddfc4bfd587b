/*
 * Two hashes change together here: connections_ maps an id to its peer and the start of its wait,
 * and perPeer_ counts the ids of each peer. admit() picks the connection to close and releases it
 * before it records the new one, so the counts never pass the limits.
 */
#include "metrics/ConnectionSlots.h"

#include <algorithm>

namespace metrics {

// Both limits are at least 1. With most 5 a peer may hold 2; with most 1 it may hold 1.
ConnectionSlots::ConnectionSlots(int most)
    : most_(std::max(1, most))
    , mostPerPeer_(std::max(1, most / 2)) {}

std::optional<quint64>
ConnectionSlots::longestWaiting(const std::function<bool(const QByteArray& peer)>& among) const {
    std::optional<std::pair<qint64, quint64>> longest; // since when, which
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
        const std::pair candidate{it->waitingSinceMs, it.key()};
        // Pairs compare the time first and then the id, so the hash's order does not matter.
        if (among(it->peer) && (!longest || candidate < *longest))
            longest = candidate;
    }
    return longest ? std::optional(longest->second) : std::nullopt;
}

std::optional<quint64> ConnectionSlots::admit(quint64 id, const QByteArray& peer, qint64 nowMs) {
    std::optional<quint64> closing;
    if (perPeer_.value(peer) >= mostPerPeer_) {
        closing = longestWaiting([&](const QByteArray& holder) { return holder == peer; });
    } else if (open() >= most_) {
        // Of the peers that hold the most.
        const int most = *std::max_element(perPeer_.cbegin(), perPeer_.cend());
        closing = longestWaiting(
            [&](const QByteArray& holder) { return perPeer_.value(holder) == most; });
    }
    if (closing)
        release(*closing);
    connections_.insert(id, {peer, nowMs});
    ++perPeer_[peer];
    return closing;
}

void ConnectionSlots::answered(quint64 id, qint64 nowMs) {
    if (const auto it = connections_.find(id); it != connections_.end())
        it->waitingSinceMs = nowMs;
}

void ConnectionSlots::release(quint64 id) {
    const auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    // A peer at 0 is removed, so perPeer_ holds no peers without connections.
    if (--perPeer_[it->peer] == 0)
        perPeer_.remove(it->peer);
    connections_.erase(it);
}

} // namespace metrics
