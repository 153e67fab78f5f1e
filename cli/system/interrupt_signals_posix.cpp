/*
 * Keeps the stop signals and SIGHUP blocked from construction on and takes a pending one with
 * sigtimedwait, so a signal becomes a return value of wait instead of an interruption.
 */
#include <signal.h>

#include <ctime>

#include "cli/system/interrupt_signals.h"

namespace brindle::cli {

struct InterruptSignals::State {
    sigset_t set;
};

InterruptSignals::InterruptSignals() : state_(std::make_unique<State>()) {
    sigemptyset(&state_->set);
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        struct sigaction current {};
        // With a null new action sigaction just reports the present one; a signal that is ignored
        // stays out of the set.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&state_->set, signal);
        }
    }
    pthread_sigmask(SIG_BLOCK, &state_->set, nullptr);
}

InterruptSignals::~InterruptSignals() = default;

int InterruptSignals::wait(std::chrono::milliseconds timeout) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // A timespec wants its nanoseconds below one second: 1500 ms becomes 1 s and 500,000,000 ns.
    const timespec limit{static_cast<std::time_t>(seconds.count()),
                         static_cast<long>((timeout - seconds).count()) * 1'000'000L};
    const int signal = sigtimedwait(&state_->set, nullptr, &limit);
    // EAGAIN: the time passed; EINTR: some other signal arrived. SIGHUP is taken and stops nothing.
    return signal > 0 && signal != SIGHUP ? signal : 0;
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return "a signal";
    }
}

}  // namespace brindle::cli
