#pragma once

#include "BoundedHold.h"

#include <chrono>
#include <memory>

// A port on 127.0.0.1 whose listener never accepts: the kernel completes
// each connection, and then nobody says a word, as with a server that is
// frozen or black-holed behind the connection. A database client waits there
// for the server's greeting until its own time-out. After `longest` the
// listener closes, which resets the connections still waiting, so that a
// client without a time-out is not held for ever.
class SilentListener {
public:
    explicit SilentListener(std::chrono::milliseconds longest = std::chrono::seconds(60));

    int port() const { return port_; }

private:
    int port_ = 0;
    std::unique_ptr<BoundedHold> open_;
};
