#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace service {

// A gateway's stop: SIGTERM (systemctl stop), SIGINT (Ctrl+C) or the close
// of its window, ended in order and within stopBound, without touching the
// operator's files. While an object of this class lives, either signal (or
// requestStop) sets stopRequested() at once, so that an HTTP request under
// way is abandoned and no further cycle starts. A thread of the object's own
// then has the database calls under way cancelled where they must be
// (core/db/DatabaseStop.h) and runs `stop` on the object's thread from its
// event loop, once the handler that is running (a monitor tick) has
// returned. When the program is still there stopBound after the stop, what
// it waits for (a connect that does not answer, a statement of a database
// that is not cancelled) is given up: standard error names it and the
// process ends at once with status 0. One object at a time; its end
// restores the default actions.
class StopSignals : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds stopBound{4000};

    explicit StopSignals(std::function<void()> stop, QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The stop that a signal makes, asked by the program itself (its window
    // closed). Any thread.
    void requestStop();

private:
    void watch();
    void signalled();

    std::function<void()> stop_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool ending_ = false;
    std::atomic<bool> cancelsDone_{false};
    std::thread cancels_;
    std::thread watcher_;
};

// True once SIGTERM or SIGINT has come, or the program asked for its stop:
// the program is ending. A request may watch it as its cancel flag (httpGet).
const std::atomic<bool>& stopRequested();

} // namespace service
