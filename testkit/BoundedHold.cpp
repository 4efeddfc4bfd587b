/*
 * Runs take, the wait and letGo in turn on one thread. The mutex guards the flags and the failure,
 * and one condition variable serves both directions: the thread reports taken_ to the constructor,
 * and release() reports released_ to the thread.
 */
#include "testkit/BoundedHold.h"

namespace testkit {

BoundedHold::BoundedHold(std::function<void()> take, std::function<void()> letGo,
                         std::chrono::milliseconds longest) {
    thread_ = std::thread([this, take = std::move(take), letGo = std::move(letGo), longest] {
        try {
            take();
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            // Set on failure too, or the constructor would wait forever.
            taken_ = true;
            changed_.notify_all();
            return;
        }
        {
            std::unique_lock lock(mutex_);
            taken_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, longest, [this] { return released_; });
        }
        letGo();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return taken_; });
    if (failure_) {
        // The destructor does not run after a throwing constructor, and destroying a joinable
        // std::thread would terminate the program.
        lock.unlock();
        thread_.join();
        std::rethrow_exception(failure_);
    }
}

BoundedHold::~BoundedHold() {
    release();
}

void BoundedHold::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

} // namespace testkit
