#pragma once

namespace testkit {

// A port of 127.0.0.1 on which nothing listens at the moment of the call: a
// server may bind it right away, and a connection to it is refused.
int freeLoopbackPort();

// A listener on a free port of 127.0.0.1 that never answers, for as long as
// it lives:
// - Silent takes every connection and never says a word: a client waits
//   there for the server's greeting or answer;
// - Unanswered has its accept queue full: a connection to it neither
//   succeeds nor is refused, it waits for the connect time-out.
class SilentListener {
public:
    enum class Kind { Silent, Unanswered };

    explicit SilentListener(Kind kind);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    int fillers_[2] = {-1, -1};
};

} // namespace testkit
