/*
 * Delays traffic by giving each chunk a due time in a queue, so that no thread sleeps through a
 * delay while more bytes come in. One acceptor thread takes clients, connects each to the target
 * and hands the pair of sockets to a thread of its own, which closes them in the end. The threads
 * share an eventfd as their stop signal: it is written once and never read, so it stays readable
 * for every thread that polls it. The destructor writes it, then joins them all.
 */
#include "testkit/DelayProxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
    bool end = false; // the sender's end of stream, to be passed on
};

// One direction of a connection: what was read from `from` and waits to be
// written to `to`.
struct Lane {
    int from;
    int to;
    // Due times never decrease from front to back, so the front alone tells when the lane must be
    // served next.
    std::deque<Chunk> waiting;
    bool reading = true; // until `from` ends its stream
    bool ended = false;  // the end has been passed on
};

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Small writes go out at once, and a peer that stops reading cannot hold a
// connection's thread longer than the bound.
void tune(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval bound{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

// A send may take only part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL makes a
// write to a closed peer fail here instead of raising SIGPIPE, which would end the process by
// default. A send that runs into the time-out set by tune() fails too.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        sent += std::size_t(written);
    }
    return true;
}

// Writes what is due on each lane; false once a write failed.
bool deliverDue(Lane (&lanes)[2], Clock::time_point now) {
    for (Lane& lane : lanes) {
        while (!lane.waiting.empty() && lane.waiting.front().due <= now) {
            const Chunk& chunk = lane.waiting.front();
            if (chunk.end) {
                ::shutdown(lane.to, SHUT_WR);
                // The end waits in the same queue as the bytes, so it is passed on after all that
                // was read before it.
                lane.ended = true;
            } else if (!sendAll(lane.to, chunk.bytes)) {
                return false;
            }
            lane.waiting.pop_front();
        }
    }
    return true;
}

// The earliest front of the two lanes; empty when nothing waits, and relay() then polls without a
// time-out.
std::optional<Clock::time_point> nextDue(const Lane (&lanes)[2]) {
    std::optional<Clock::time_point> next;
    for (const Lane& lane : lanes)
        if (!lane.waiting.empty() && (!next || lane.waiting.front().due < *next))
            next = lane.waiting.front().due;
    return next;
}

// Relays between the two sockets until both streams have ended, a write
// fails or the proxy ends; closes both.
void relay(int client, int server, int stopEvent, std::chrono::microseconds half,
           std::chrono::microseconds handshake) {
    Lane lanes[2] = {{client, server, {}}, {server, client, {}}};
    bool firstFromClient = true;
    std::string buffer(std::size_t{64} * 1024, '\0');
    // Delivery comes before the test of both ends, so an end that has just come due finishes the
    // loop without another poll.
    while (deliverDue(lanes, Clock::now()) && !(lanes[0].ended && lanes[1].ended)) {
        pollfd watched[3] = {{stopEvent, POLLIN, 0}};
        Lane* laneOf[3] = {};
        nfds_t count = 1;
        for (Lane& lane : lanes) {
            // A socket at its end of stream stays readable; polling it further would make the loop
            // spin.
            if (lane.reading) {
                watched[count] = {lane.from, POLLIN, 0};
                // Slots shift when a lane stops reading: with lane 0 at its end, lane 1 sits in
                // slot 1, and laneOf leads back to it.
                laneOf[count++] = &lane;
            }
        }
        timespec wait{};
        const std::optional<Clock::time_point> next = nextDue(lanes);
        if (next) {
            // A due time may pass between deliverDue() and here; ppoll refuses a negative
            // time-out, so the wait is at least zero.
            const auto left = std::max(Clock::duration::zero(), *next - Clock::now());
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
            wait.tv_sec = time_t(nanoseconds.count() / 1000000000);
            wait.tv_nsec = long(nanoseconds.count() % 1000000000);
        }
        // ppoll takes nanoseconds, where poll's whole milliseconds could not express half a round
        // trip of 250 us. After EINTR the revents are still zero, so the pass reads nothing and
        // the loop starts over.
        if (::ppoll(watched, count, next ? &wait : nullptr, nullptr) < 0 && errno != EINTR)
            break;
        if (watched[0].revents != 0)
            break;
        const Clock::time_point now = Clock::now();
        for (nfds_t i = 1; i < count; ++i) {
            if (watched[i].revents == 0)
                continue;
            Lane& lane = *laneOf[i];
            const ssize_t got = ::recv(lane.from, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            Clock::time_point due = now + half;
            // With a round trip of 20 ms, the client's first chunk, read at 0 ms, is due at 10 +
            // 20 = 30 ms. A second one read at 5 ms would be due at 15 ms and is held back to 30
            // ms while the first still waits.
            if (&lane == &lanes[0] && firstFromClient && got > 0) {
                due += handshake;
                firstFromClient = false;
            }
            // A chunk never overtakes the one before it.
            if (!lane.waiting.empty())
                due = std::max(due, lane.waiting.back().due);
            if (got > 0) {
                lane.waiting.push_back({due, buffer.substr(0, std::size_t(got))});
            } else {
                // Zero is the end of the stream and a negative result an error such as a reset;
                // both queue an end marker, and the other direction goes on.
                lane.reading = false;
                lane.waiting.push_back({due, {}, true});
            }
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace

// The thread sets `finished` as its last step, so a join after that hardly waits.
struct DelayProxy::Connection {
    std::thread thread;
    std::atomic<bool> finished{false};
};

DelayProxy::DelayProxy(int targetPort, std::chrono::microseconds roundTrip)
    : targetPort_(targetPort)
    , roundTrip_(roundTrip) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || stopEvent_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 256) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Kept before the close calls, which may overwrite errno.
        const int error = errno;
        if (listener_ >= 0)
            ::close(listener_);
        if (stopEvent_ >= 0)
            ::close(stopEvent_);
        throw std::runtime_error("the delay proxy cannot listen on 127.0.0.1: " +
                                 std::string(std::strerror(error)));
    }
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listener and the stop event at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DelayProxy::~DelayProxy() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
    // The acceptor goes first: it is the thread that changes connections_, so the list can be
    // walked without a lock once it has ended. The descriptors are closed last because the threads
    // poll them.
    acceptor_.join();
    for (const auto& connection : connections_)
        connection->thread.join();
    ::close(listener_);
    ::close(stopEvent_);
}

void DelayProxy::acceptLoop() {
    for (;;) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents == 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Counted before the target is tried, so a client that is dropped because the target
        // refuses counts as well.
        ++accepted_;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = loopback(targetPort_);
        if (server < 0 ||
            ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            if (server >= 0)
                ::close(server);
            ::close(client);
            continue;
        }
        tune(client);
        tune(server);
        reapFinished();
        auto connection = std::make_unique<Connection>();
        // The plain pointer stays valid for the thread: the list keeps the Connection until its
        // thread has been joined.
        Connection* started = connection.get();
        const auto half = roundTrip_ / 2;
        connection->thread = std::thread([=, stop = stopEvent_, handshake = roundTrip_] {
            relay(client, server, stop, half, handshake);
            started->finished = true;
        });
        connections_.push_back(std::move(connection));
    }
}

// Joins the threads of connections that have ended, so that a long run does
// not keep one per connection it ever relayed.
void DelayProxy::reapFinished() {
    // Runs on the acceptor thread for each newly relayed connection, so ended threads stay in the
    // list until the next one comes or the destructor joins them.
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace testkit
