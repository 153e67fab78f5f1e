// The operation's lock. Start, Done, the time-out and every step that must not outlive a stopped
// operation take it, and a step taken under it after its operation's stop was requested does not
// run at all: nothing of a stopped operation happens or shows after the stop's own lines.
#pragma once

#include <mutex>
#include <stop_token>

namespace brindle {

class OperationLock {
  public:
    // Runs step under the lock unless stop was requested; false when it was.
    template <typename Step>
    bool run_unless_stopped(std::stop_token stop, Step&& step) {
        std::lock_guard lock(mutex_);
        if (stop.stop_requested()) {
            return false;
        }
        step();
        return true;
    }
    // For Start and Done, which take the lock whatever the stop.
    std::mutex& mutex() { return mutex_; }

  private:
    std::mutex mutex_;
};

}  // namespace brindle
