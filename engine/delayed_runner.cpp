/*
 * Runs posted work on one thread, each piece once its delay has passed. Posting queues it under
 * the mutex and wakes the thread, which sleeps until the earliest entry is due.
 */
#include "engine/delayed_runner.h"

namespace brindle {

DelayedRunner::DelayedRunner() : thread_([this](std::stop_token stop) { run(stop); }) {}

DelayedRunner::~DelayedRunner() {
    // The stop request also ends a wait in progress; work still queued is dropped, while work
    // already running finishes before the join returns.
    thread_.request_stop();
    thread_.join();
}

void DelayedRunner::post(std::chrono::milliseconds delay, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        due_.emplace(Clock::now() + delay, std::move(work));
    }
    wake_.notify_all();
}

void DelayedRunner::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (due_.empty()) {
            wake_.wait(lock, stop, [this] { return !due_.empty(); });
            continue;
        }
        const auto next = due_.begin()->first;
        if (Clock::now() < next) {
            // Asleep until 500 ms, the thread wakes early if work due at 100 ms is posted.
            wake_.wait_until(lock, stop, next,
                             [this, next] { return !due_.empty() && due_.begin()->first < next; });
            continue;
        }
        auto work = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        // Unlocked while the work runs, so that it can itself call post, which takes the mutex.
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace brindle
