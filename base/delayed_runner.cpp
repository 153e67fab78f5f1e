/*
 * The queue is a multimap keyed by due time: post() adds to it under the mutex and wakes the
 * thread, and run() calls the earliest item with the mutex released, so that work may itself post.
 */
#include "base/delayed_runner.h"

namespace brindle {

// thread_ is declared last, so the mutex, the condition and the queue exist before run() uses
// them.
DelayedRunner::DelayedRunner() : thread_([this] { run(); }) {}

DelayedRunner::~DelayedRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits for an item already running; queued ones are dropped, even if due.
    thread_.join();
}

void DelayedRunner::post(std::chrono::milliseconds delay, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        due_.emplace(Clock::now() + delay, std::move(work));
    }
    wake_.notify_all();
}

void DelayedRunner::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock, [this] { return stopping_ || !due_.empty(); });
            continue;
        }
        const auto next = due_.begin()->first;
        if (Clock::now() < next) {
            wake_.wait_until(lock, next, [this, next] {
                return stopping_ || (!due_.empty() && due_.begin()->first < next);
            });
            continue;
        }
        auto work = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace brindle
