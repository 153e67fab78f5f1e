// SIGINT and SIGTERM as events the front end waits for: blocked in every thread and taken with
// sigtimedwait, so no handler runs and nothing unsafe can happen inside one.
#pragma once

#include <signal.h>

#include <chrono>

namespace brindle::cli {

class InterruptSignals {
  public:
    // Blocks the signals in the calling thread; threads started afterwards inherit the block, so
    // create this before any thread. A signal that the program was started with ignored (SIGINT
    // of a background job) stays ignored.
    InterruptSignals();

    // Waits up to timeout for one of the signals; its number, or 0 when none came.
    int wait(std::chrono::milliseconds timeout) const;

  private:
    sigset_t set_;
};

}  // namespace brindle::cli
