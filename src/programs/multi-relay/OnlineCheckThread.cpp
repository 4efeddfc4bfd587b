#include "programs/multi-relay/OnlineCheckThread.h"

#include "service/ServiceNotify.h"

#include <QRandomGenerator>
#include <algorithm>
#include <memory>

namespace multirelay {

namespace {

// The longest the watchdog goes without hearing from a pausing worker.
constexpr std::chrono::milliseconds watchdogSlice{10000};

} // namespace

OnlineCheckThread::OnlineCheckThread(SendCycleContext cycle, protocol::GatewayCycles& cycles,
                                     protocol::LogSink log, Pauses pauses)
    : cycle_(std::move(cycle))
    , cycles_(cycles)
    , log_(std::move(log))
    , pauses_(pauses) {}

std::chrono::milliseconds OnlineCheckThread::pauseAfter(const cycle::Outcome& outcome) const {
    if (outcome.lostToOthers)
        return std::chrono::milliseconds(
            QRandomGenerator::global()->bounded(qint64(1), qint64(lostRacePause.count()) + 1));
    const bool nothingDue =
        outcome.databaseReached && !outcome.failed() && outcome.row == cycle::RowFate::None;
    return nothingDue ? pauses_.idle : pauses_.send;
}

void OnlineCheckThread::stop() {
    requestInterruption();
    // Taking the lock orders the request before the worker's next look at it,
    // so the wake-up cannot fall between its look and its wait.
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

bool OnlineCheckThread::pauseFor(std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return !isInterruptionRequested();
        const auto slice = std::min<std::chrono::steady_clock::duration>(left, watchdogSlice);
        if (wake_.wait_for(lock, slice, [this] { return isInterruptionRequested(); }))
            return false;
        if (left > watchdogSlice)
            service::notifyWatchdog();
    }
}

void OnlineCheckThread::run() {
    std::unique_ptr<core::HttpSession> session;
    std::chrono::milliseconds wait = pauses_.send;
    while (!isInterruptionRequested()) {
        if (!pauseFor(std::max(wait, cycles_.waitBeforeCycle())))
            break;
        // While the queue is held, another worker may be making its attempt.
        wait = cycles_.reserveCycle();
        if (wait > std::chrono::milliseconds(0))
            continue;
        wait = pauses_.send;
        try {
            if (!session)
                session = std::make_unique<core::HttpSession>();
            wait = pauseAfter(runSendCycle(cycle_, cycles_, session.get()));
        } catch (...) {
            try {
                log_(QStringLiteral("线程异常"));
            } catch (...) {
                // Nothing may leave the thread; the next cycle tries again.
            }
        }
        service::notifyWatchdog();
    }
}

} // namespace multirelay
