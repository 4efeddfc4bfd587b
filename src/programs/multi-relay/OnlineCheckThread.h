#pragma once

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>

class TForm1;

// The send worker: pauses, runs the window's SendCycle, and again, until it
// is stopped. The pause is a wait that stop() cuts short; a cycle under way
// when stop() is called runs to its end (the window also cancels its HTTP
// request). Nothing escapes run(): a failed cycle logs "线程异常".
class OnlineCheckThread : public QThread {
    Q_OBJECT

public:
    OnlineCheckThread(TForm1* form, std::chrono::milliseconds pause);

    // Asks the worker to end after the cycle under way, and wakes its pause.
    // Any thread may call it; wait() then waits for the end.
    void stop();

    std::chrono::milliseconds pause() const { return pause_; }

protected:
    void run() override;

private:
    // False when the worker was stopped during the pause.
    bool pauseBeforeCycle();

    TForm1* form_;
    const std::chrono::milliseconds pause_;
    std::mutex mutex_;
    std::condition_variable wake_;
};
