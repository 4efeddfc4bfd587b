#pragma once

#include "programs/multi-relay/SendCycle.h"
#include "protocol/CycleLogLines.h"
#include "protocol/GatewayCycles.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace multirelay {

// A send worker: pauses, runs one send cycle through the gateway's cycles,
// and again, until it is stopped. It knows the cycle's context and nothing
// of the window. Its requests go on a connection to the service that it
// keeps from one cycle to the next (core::HttpSession). The pause is one of
// its Pauses (send_speed's after a cycle that found a row, idle_pause's after
// one that found none), a short random one after a race lost to others, or
// longer while the SMS service holds the queue (until its next attempt is
// due, which one worker at a time makes); it is a wait that
// stop() cuts short, during which the service manager's watchdog keeps
// hearing from the worker (ServiceNotify.h), as it does at the end of every
// cycle. A cycle under way when stop() is called runs to its end, which the
// cycles' stop flag brings soon (multiRelayPipeline). Nothing escapes run():
// a cycle that raises logs "线程异常". A gateway may run several workers on
// one gateway's cycles.
class OnlineCheckThread : public QThread {
    Q_OBJECT

public:
    // The pauses before a cycle: after one that took a row (or failed),
    // `send` (send_speed); after one that found nothing due, `idle`; after
    // one whose candidate rows other gateways or workers all took first, a
    // short one of a random length, so that those who lost a race do not
    // run into each other again at once.
    struct Pauses {
        std::chrono::milliseconds send;
        std::chrono::milliseconds idle;
    };

    OnlineCheckThread(SendCycleContext cycle, protocol::GatewayCycles& cycles,
                      protocol::LogSink log, Pauses pauses);

    // Asks the worker to end after the cycle under way, and wakes its pause.
    // Any thread may call it; wait() then waits for the end.
    void stop();

    std::chrono::milliseconds pause() const { return pauses_.send; }
    // The longest pause between two cycles that the database answered.
    std::chrono::milliseconds longestPause() const { return std::max(pauses_.send, pauses_.idle); }

    // The longest pause after a lost race.
    static constexpr std::chrono::milliseconds lostRacePause{50};

protected:
    void run() override;

private:
    // False when the worker was stopped during the pause.
    bool pauseFor(std::chrono::milliseconds pause);

    const SendCycleContext cycle_;
    protocol::GatewayCycles& cycles_;
    const protocol::LogSink log_;
    // The pause after this cycle's outcome.
    std::chrono::milliseconds pauseAfter(const cycle::Outcome& outcome) const;

    const Pauses pauses_;
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace multirelay
