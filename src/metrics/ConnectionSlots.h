#pragma once

#include <QByteArray>
#include <QHash>
#include <functional>
#include <optional>

namespace metrics {

// Which connections a listener keeps, so that clients that connect and stay
// (idle, slow, malformed) can never keep a scrape out: at most `most`
// connections are open at a time, and at most half of them from one peer
// address. A new connection always gets a place: from a peer that holds its
// half, it takes the place of that peer's connection that has waited longest
// for a request; when every place is taken, of the longest-waiting
// connection of the peers that hold the most. A connection waits from its
// start, and again from each answer, so a client that asks and is answered
// keeps its place before one that has not finished a request.
//
// Connections are known by ids that the caller gives; times are milliseconds
// of a monotonic clock, given by the caller. Used by one thread.
class ConnectionSlots {
public:
    explicit ConnectionSlots(int most);

    // A connection from the peer has come at `nowMs`: the connection that
    // must close to make room for it, if any (forgotten here already).
    std::optional<quint64> admit(quint64 id, const QByteArray& peer, qint64 nowMs);
    // Its answer is written: it waits for its next request from `nowMs`.
    void answered(quint64 id, qint64 nowMs);
    // It has closed.
    void release(quint64 id);

    int open() const { return int(connections_.size()); }
    int mostPerPeer() const { return mostPerPeer_; }

private:
    struct Connection {
        QByteArray peer;
        qint64 waitingSinceMs = 0;
    };
    // The connection that has waited longest of those whose peer is among
    // the ones asked for (the earlier one of two that started waiting
    // together); none when there is none.
    std::optional<quint64>
    longestWaiting(const std::function<bool(const QByteArray& peer)>& among) const;

    int most_;
    int mostPerPeer_;
    QHash<quint64, Connection> connections_;
    QHash<QByteArray, int> perPeer_;
};

} // namespace metrics
