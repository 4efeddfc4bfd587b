#pragma once

#include "testkit/BoundedHold.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace testkit {

// A port of 127.0.0.1 on which nothing listens at the moment of the call: a
// server may bind it right away, and a connection to it is refused.
int freeLoopbackPort();

// A listener on a free port of 127.0.0.1 that never answers:
// - Silent never accepts: the kernel completes each connection, and then
//   nobody says a word, as with a server that is frozen or black-holed
//   behind the connection; a client waits there for the server's greeting or
//   answer until its own time-out;
// - Unanswered has its accept queue full: a connection to it neither
//   succeeds nor is refused, it waits for the connect time-out.
// After `longest` the listener closes, which resets the connections still
// waiting, so that a client without a time-out is not held for ever.
class SilentListener {
public:
    enum class Kind { Silent, Unanswered };

    explicit SilentListener(std::chrono::milliseconds longest = std::chrono::seconds(60),
                            Kind kind = Kind::Silent);

    int port() const { return port_; }
    // The connections made to a Silent listener so far: each waits in its
    // queue, never accepted, also once its client has gone.
    int connectionsMade() const;

private:
    int port_ = 0;
    int listener_ = -1;
    std::unique_ptr<BoundedHold> open_;
};

// A service on a free port of 127.0.0.1 that reads each request up to the
// end of its head and then closes the connection without a word: a request
// that reached the service and got no answer. With AfterAnAnswer it first
// answers one request on each connection (200, "ok", the connection kept),
// and hangs up on the next one: a kept connection that dies under a request.
// With AtRandom it does, for each request it reads, one of three at random
// (from a fixed seed): hangs up on it; answers it and closes the connection
// at once; answers it and keeps the connection for the next. It counts the
// requests it read and those it hung up on.
class HangUpService {
public:
    enum class When { AtOnce, AfterAnAnswer, AtRandom };

    explicit HangUpService(When when = When::AtOnce);
    ~HangUpService();
    HangUpService(const HangUpService&) = delete;
    HangUpService& operator=(const HangUpService&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:<port>
    QByteArray baseUrl() const;
    int requestCount() const { return requests_; }
    int hangUpCount() const { return hangUps_; }

private:
    void serve();

    When when_;
    int listener_ = -1;
    int port_ = 0;
    std::array<int, 2> wake_{-1, -1}; // written to end the service's thread
    std::atomic<int> requests_{0};
    std::atomic<int> hangUps_{0};
    std::minstd_rand random_{20270102}; // the service thread's own
    std::thread thread_;
};

// A raw TCP connection to 127.0.0.1:port, as a client that sends whatever
// it likes, or nothing; closed when the object goes. It comes from
// 127.0.0.1, or from another loopback address given (127.0.0.2: another
// peer for the server).
class RawConnection {
public:
    explicit RawConnection(int port, const char* fromAddress = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends what the socket takes now, without waiting; a peer that has
    // closed the connection takes nothing more.
    void send(const QByteArray& bytes);
    // Waits, for at most `longest`, until the peer closes the connection
    // (what it sent before is read and dropped); true when it has. Looks at
    // least once, so a `longest` of 0 tells whether it has closed already.
    bool closedByPeer(std::chrono::milliseconds longest);
    // Reads one whole HTTP answer, for at most `longest`: its head, and as
    // many bytes after it as its Content-Length says, unless it answers a
    // HEAD. What comes after it is kept for the next call. Empty when the
    // peer closes first or the time is up.
    QByteArray receiveAnswer(std::chrono::milliseconds longest, bool toHead = false);

private:
    // Reads what has come within `longest`; false when the peer has closed.
    bool receiveSome(std::chrono::milliseconds longest);

    int fd_;
    QByteArray received_;
};

} // namespace testkit
