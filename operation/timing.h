// Every pause, retry count and time-out of an operation, and how the command line watches one, in
// one place. Tests shorten them; of what an operator can reach, only the command line's
// --package-pause changes one, the pause after each package, which is part of the operation.
#pragma once

#include <algorithm>
#include <chrono>

namespace brindle {

// The bootloader's pause after each package, from the moment the package is handed to the port.
inline constexpr std::chrono::milliseconds kPackagePause{5};

struct Timing {
    using ms = std::chrono::milliseconds;

    // Port: a read gives up after this with no bytes; a frame must be out within the write limit.
    ms read_timeout{100};
    ms write_timeout{1000};
    // A port on a serial server: the connection, and for RFC 2217 the line's settings, must be
    // made within connect_timeout; a server that stops acknowledging or answering for about
    // dead_peer is gone, as an adapter pulled out is.
    ms connect_timeout{5000};
    ms dead_peer{10000};

    // Worker. Its pauses give the device its time to answer.
    ms after_boot_request{5};   // after the first boot request
    ms wait_loop_poll{10};      // one iteration of the wait loop
    int boot_resends = 5;       // boot requests re-sent while the device is silent
    ms boot_resend_pause{500};  // after each re-sent boot request
    // Iterations without a reply after which the awaited package goes again, the last one too.
    int resend_iterations = 100;
    // With no reply that the operation awaits for this long, it has stalled and is ended. It counts
    // from the last such reply, not from Start: a transfer that keeps moving never times out.
    std::chrono::seconds operation_timeout{300};
    // A turn of the wait loop, or of the command line's watch, that comes this long after the one
    // before it means the program was stopped (SIGSTOP, Ctrl+Z) or the machine slept: that time
    // is no silence of the device. The time-out, the re-send and the command line's give-up then
    // count afresh, and the replies that waited meanwhile are read before anything is decided.
    ms stopped_gap{5000};

    // Reader. Each pause serves either the device, which the tool must not hurry, or an operator
    // reading the steps in the window, which a front end nobody watches may leave out
    // (unattended() below).
    ms reader_poll{10};  // longest wait for bytes before the loop tests its flags
    // Device: the bootloader needs this before the first frame.
    ms after_enter_boot{1000};
    // Device: between FACTORY_RESET and EXIT_BOOT, which goes only once the reset is acknowledged
    // after this pause.
    ms after_factory_reset_sent{1000};
    ms after_first_package{100};  // device: between package 1 and package 2
    // Operator: follows EXIT_BOOT (at 9600 the completion); nothing goes to the device meanwhile,
    // and the exit's acknowledgement waits unread.
    ms after_start_update{1000};
    ms after_exit_boot_ack{500};  // operator: the completion shown before the operation ends
    // Operator: follows EXIT_BOOT; the exit's acknowledgement waits unread.
    ms after_factory_reset_ack{1500};

    // Clean-up: scheduled this long after completion, then closes the port after its own pause.
    ms cleanup_delay{1000};  // operator: the completion stays on screen before the port closes
    // Device for the first few milliseconds: a frame just written (EXIT_BOOT at 9600, which
    // nothing acknowledges) leaves the line before closing drops what is unsent; operator for
    // the rest.
    ms cleanup_pause{500};

    // This timing with the operator's pauses left out and the device's kept: for a front end that
    // nobody watches step by step, where the time from one device to the next counts.
    Timing unattended() const {
        Timing timing = *this;
        timing.after_start_update = ms{0};
        timing.after_exit_boot_ack = ms{0};
        timing.after_factory_reset_ack = ms{0};
        timing.cleanup_delay = ms{0};
        timing.cleanup_pause = std::min(cleanup_pause, kLastFrameOnLine);
        return timing;
    }

    // What an unacknowledged command frame needs to leave the line before the port closes: 8 bytes
    // take 8.3 ms at 9600, and a USB adapter holds bytes up to 16 ms before sending them.
    static constexpr ms kLastFrameOnLine{50};
};

// How the command line watches an operation to its end, which the window leaves to a person.
struct WatchTiming {
    // A person at the window can wait for a device that has gone quiet; a script cannot. The
    // operation is given up once nothing has moved for this long: no frame acknowledged, no log
    // line, no status. The engine's own longest quiet pause is 2 s, so this only ends real stalls.
    std::chrono::seconds no_progress_limit{30};
    // How often the command line looks at the operation's end and for a signal.
    std::chrono::milliseconds interval{50};
};

}  // namespace brindle
