// The operator's interrupts as events the front end waits for. On POSIX systems SIGINT and SIGTERM,
// blocked in every thread and taken with sigtimedwait, so no handler runs and nothing unsafe can
// happen inside one; on Windows Ctrl+C (as SIGINT) and Ctrl+Break (as SIGTERM) from the console.
#pragma once

#include <chrono>
#include <memory>

namespace brindle::cli {

class InterruptSignals {
  public:
    // Blocks the signals in the calling thread; threads started afterwards inherit the block, so
    // create this before any thread. A signal that the program was started with ignored (SIGINT
    // of a background job) stays ignored.
    InterruptSignals();
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // Waits up to timeout for one of the signals; its number, or 0 when none came.
    int wait(std::chrono::milliseconds timeout) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brindle::cli
