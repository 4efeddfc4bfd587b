#pragma once

#include "programs/multi-relay/SendCycle.h"
#include "protocol/CycleLogLines.h"
#include "protocol/GatewayCycles.h"

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace multirelay {

// A send worker: pauses, runs one send cycle through the gateway's cycles,
// and again, until it is stopped. It knows the cycle's context and nothing
// of the window. Its requests go on a connection to the service that it
// keeps from one cycle to the next (core::HttpSession). The pause is
// `pause`, or longer while the SMS service holds the queue (until its next
// attempt is due, which one worker at a time makes); it is a wait that
// stop() cuts short, during which the service manager's watchdog keeps
// hearing from the worker (ServiceNotify.h), as it does at the end of every
// cycle. A cycle under way when stop() is called runs to its end, which the
// cycles' stop flag brings soon (multiRelayPipeline). Nothing escapes run():
// a cycle that raises logs "线程异常". A gateway may run several workers on
// one gateway's cycles.
class OnlineCheckThread : public QThread {
    Q_OBJECT

public:
    OnlineCheckThread(SendCycleContext cycle, protocol::GatewayCycles& cycles,
                      protocol::LogSink log, std::chrono::milliseconds pause);

    // Asks the worker to end after the cycle under way, and wakes its pause.
    // Any thread may call it; wait() then waits for the end.
    void stop();

    std::chrono::milliseconds pause() const { return pause_; }

protected:
    void run() override;

private:
    // False when the worker was stopped during the pause.
    bool pauseFor(std::chrono::milliseconds pause);

    const SendCycleContext cycle_;
    protocol::GatewayCycles& cycles_;
    const protocol::LogSink log_;
    const std::chrono::milliseconds pause_;
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace multirelay
