#pragma once

#include "programs/multi-relay/SendCycle.h"

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace multirelay {

// The send worker: pauses, runs one send cycle, and again, until it is
// stopped. It knows the cycle's context and nothing of the window. The pause
// is a wait that stop() cuts short; a cycle under way when stop() is called
// runs to its end (the window also cancels its HTTP request). Nothing
// escapes run(): a failed cycle logs "线程异常". The end of every cycle is
// reported to the service manager's watchdog (ServiceNotify.h).
class OnlineCheckThread : public QThread {
    Q_OBJECT

public:
    OnlineCheckThread(SendCycleContext cycle, std::chrono::milliseconds pause);

    // Asks the worker to end after the cycle under way, and wakes its pause.
    // Any thread may call it; wait() then waits for the end.
    void stop();

    std::chrono::milliseconds pause() const { return pause_; }

protected:
    void run() override;

private:
    // False when the worker was stopped during the pause.
    bool pauseBeforeCycle();

    const SendCycleContext cycle_;
    const std::chrono::milliseconds pause_;
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace multirelay
