/*
 * Blocks the interrupt signals so that they stay pending until wait() collects them.
 */
#include "cli/interrupt_signals.h"

#include <ctime>

namespace brindle::cli {

InterruptSignals::InterruptSignals() {
    sigemptyset(&set_);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        // An ignored signal stays out of the set, so it is neither blocked nor waited for.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&set_, signal);
        }
    }
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

int InterruptSignals::wait(std::chrono::milliseconds timeout) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // Splits the timeout into whole seconds and nanoseconds: 1500 ms becomes 1 s and 500,000,000
    // ns.
    const timespec limit{static_cast<std::time_t>(seconds.count()),
                         static_cast<long>((timeout - seconds).count()) * 1'000'000L};
    const int signal = sigtimedwait(&set_, nullptr, &limit);
    // EAGAIN: the time passed; EINTR: some other signal arrived.
    return signal > 0 ? signal : 0;
}

}  // namespace brindle::cli
