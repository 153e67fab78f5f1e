// The operation's lock. Start, Done, the time-out and every step that must not outlive a stopped
// operation take it, and a step taken under it after its operation's stop was requested does not
// run at all: nothing of a stopped operation happens or shows after the stop's own lines.
//
// The order of the locks an operation takes, never the other way round:
//   1. the send lock (ReplyHandler), which keeps frames in the order of the exchange;
//   2. this lock;
//   3. the locks a front end takes in Display::show (its console's, its recorder's, the window's
//      queue), so a front end never calls the engine while it holds one of them.
// The clean-up's lifeline (OperationCleanup) stands in place of the first two: its work reports
// under it. The report's first failure (OperationReport) and the port held (PortConnection) are
// each held alone, briefly.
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
