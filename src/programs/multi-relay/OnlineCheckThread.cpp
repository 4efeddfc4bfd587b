#include "programs/multi-relay/OnlineCheckThread.h"

#include "service/ServiceNotify.h"

namespace multirelay {

OnlineCheckThread::OnlineCheckThread(SendCycleContext cycle, std::chrono::milliseconds pause)
    : cycle_(std::move(cycle))
    , pause_(pause) {}

void OnlineCheckThread::stop() {
    requestInterruption();
    // Taking the lock orders the request before the worker's next look at it,
    // so the wake-up cannot fall between its look and its wait.
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

bool OnlineCheckThread::pauseBeforeCycle() {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, pause_, [this] { return isInterruptionRequested(); });
}

void OnlineCheckThread::run() {
    while (!isInterruptionRequested()) {
        if (!pauseBeforeCycle())
            break;
        // The cycle needs no per-thread set-up or tear-down around it.
        try {
            runSendCycle(cycle_);
        } catch (...) {
            try {
                cycle_.log(QStringLiteral("线程异常"));
            } catch (...) {
                // Nothing may leave the thread; the next cycle tries again.
            }
        }
        service::notifyWatchdog();
    }
}

} // namespace multirelay
