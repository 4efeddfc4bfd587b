#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <thread>

namespace testkit {

// A TCP relay on 127.0.0.1 that puts a service on loopback as far away as a
// round trip: every chunk read from either side is written to the other
// half a round trip later, in order, and the first chunk that a client sends
// on a new connection one round trip later still, as the TCP handshake of a
// distant connection costs. It relays bytes and looks at none of them, so it
// serves http and https alike. An end of stream (or a reset) is passed on
// half a round trip later, as a shutdown of the other side's writing.
// It counts the connections it accepted. The kernel here has no netem
// queueing discipline that would delay loopback traffic instead.
class DelayProxy {
public:
    DelayProxy(int targetPort, std::chrono::microseconds roundTrip);
    ~DelayProxy(); // ends every connection
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int port() const { return port_; }
    std::size_t connectionsAccepted() const { return accepted_; }

private:
    struct Connection;
    void acceptLoop();
    void reapFinished();

    int targetPort_;
    std::chrono::microseconds roundTrip_;
    int listener_ = -1;
    int stopEvent_ = -1; // an eventfd, readable once the proxy ends
    int port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::list<std::unique_ptr<Connection>> connections_; // the acceptor's own
    std::thread acceptor_;
};

} // namespace testkit
