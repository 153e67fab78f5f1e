// Runs work on one thread of its own, each item once its delay has passed, in due order. Front
// ends without an event loop (the command line, the tests) use it as their "UI thread".
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace brindle {

class DelayedRunner {
  public:
    DelayedRunner();
    // Drops work not yet due and joins the thread.
    ~DelayedRunner();
    DelayedRunner(const DelayedRunner&) = delete;
    DelayedRunner& operator=(const DelayedRunner&) = delete;

    void post(std::chrono::milliseconds delay, std::function<void()> work);

  private:
    using Clock = std::chrono::steady_clock;
    void run();

    // A flag of its own rather than the thread's stop token: waits on a stop token register stop
    // callbacks, which in GCC 12's library for Windows now and then never return.
    bool stopping_ = false;  // guarded by mutex_
    std::mutex mutex_;
    std::condition_variable wake_;
    // Ordered by due time, then by posting order.
    std::multimap<Clock::time_point, std::function<void()>> due_;
    std::thread thread_;
};

}  // namespace brindle
