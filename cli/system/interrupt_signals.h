// The operator's interrupts as events the front end waits for. On POSIX systems SIGINT, SIGTERM
// and SIGQUIT, blocked in every thread and taken with sigtimedwait, so no handler runs and nothing
// unsafe can happen inside one; SIGHUP, the terminal going away, is taken the same way and stops
// nothing: the operations go on to their ends, and whatever was written to that terminal stops as
// a closed output does. On Windows Ctrl+C (as SIGINT) and Ctrl+Break (as SIGTERM) from the
// console.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace brindle::cli {

class InterruptSignals {
  public:
    // Blocks the signals in the calling thread; threads started afterwards inherit the block, so
    // create this before any thread. A signal that the program was started with ignored (SIGINT
    // of a background job, SIGHUP under nohup) stays ignored.
    InterruptSignals();
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // Waits up to timeout for a signal that stops the operations; its number, or 0 when none came.
    int wait(std::chrono::milliseconds timeout) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// "SIGINT", "SIGTERM", "SIGQUIT": the name of a signal that wait returns.
const char* signal_name(int signal);

// Waits up to the time given for a signal that stops the operation (SIGINT, SIGTERM, SIGQUIT); the
// signal's number, or 0 when none came.
using SignalWait = std::function<int(std::chrono::milliseconds)>;

// The stop an operation waits for (line/unattended_run.h): the signal that wait_for_signal gives,
// by its name.
inline std::function<std::string(std::chrono::milliseconds)> stop_on_signal(SignalWait wait) {
    return [wait = std::move(wait)](std::chrono::milliseconds timeout) {
        const int signal = wait(timeout);
        return signal == 0 ? std::string() : std::string(signal_name(signal));
    };
}

}  // namespace brindle::cli
