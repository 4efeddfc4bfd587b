#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace testkit {

// Something a test holds for a while from a thread of its own, such as a
// lock on a table or a server stopped with SIGSTOP: `take` runs on that
// thread, which then waits until release() is called or `longest` has
// passed, and runs `letGo`. The constructor returns once `take` has run, and
// rethrows its failure. As the thread lets go by itself, a test that blocks
// on what is held ends after `longest` at the latest, whatever the code
// under test does.
class BoundedHold {
public:
    BoundedHold(std::function<void()> take, std::function<void()> letGo,
                std::chrono::milliseconds longest);
    // Releases.
    ~BoundedHold();
    BoundedHold(const BoundedHold&) = delete;
    BoundedHold& operator=(const BoundedHold&) = delete;

    // Lets go now and waits until `letGo` has run.
    void release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool taken_ = false;
    bool released_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace testkit
