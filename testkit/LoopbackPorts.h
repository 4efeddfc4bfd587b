#pragma once

#include "testkit/BoundedHold.h"

#include <chrono>
#include <memory>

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

private:
    int port_ = 0;
    std::unique_ptr<BoundedHold> open_;
};

} // namespace testkit
