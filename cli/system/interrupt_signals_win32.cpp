#include <windows.h>

#include <atomic>
#include <csignal>

#include "cli/system/interrupt_signals.h"

namespace brindle::cli {
namespace {

// The console's handler runs on a thread the system starts for it: it only records the event.
std::atomic<int> arrived_signal{0};
std::atomic<HANDLE> arrived_event{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            arrived_signal = SIGINT;
            break;
        case CTRL_BREAK_EVENT:
            arrived_signal = SIGTERM;
            break;
        default:
            // Closing the console or logging off ends the program as usual: Windows ends it once
            // the handlers return, whatever they answer, so no operation can go on to its end
            // there as after a SIGHUP; the system closes the port with the program.
            return FALSE;
    }
    ::SetEvent(arrived_event.load());
    return TRUE;
}

}  // namespace

struct InterruptSignals::State {
    HANDLE event;
};

InterruptSignals::InterruptSignals()
    : state_(std::make_unique<State>(State{::CreateEventW(nullptr, FALSE, FALSE, nullptr)})) {
    arrived_event = state_->event;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptSignals::~InterruptSignals() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    arrived_event = nullptr;
    ::CloseHandle(state_->event);
}

int InterruptSignals::wait(std::chrono::milliseconds timeout) const {
    if (::WaitForSingleObject(state_->event, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return 0;
    }
    return arrived_signal.exchange(0);
}

const char* signal_name(int signal) {
    return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}

}  // namespace brindle::cli
