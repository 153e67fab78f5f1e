// Where the current operation stands, shared by the front end's thread, the worker and the reader;
// every field is atomic.
#pragma once

#include <atomic>
#include <chrono>

#include "operation/milestones.h"
#include "operation/operation_phase.h"

namespace brindle {

struct OperationState {
    std::atomic<int> current_index{1};  // the package being sent, from 1
    std::atomic<int> stime{0};  // wait-loop turns without a reply; a package goes again after many
    std::atomic<int> enterboot_count{0};  // boot requests re-sent to a silent device
    // The operation's threads go on. Apart from the phase: a completion ends the phase machine
    // first and lets the threads go only after the device's last pause, and a late write of the
    // reader's next phase must not bring back an operation that Done or a failure ended.
    std::atomic<bool> running{false};
    std::atomic<Phase> phase{Phase::awaiting_bootloader};
    // When the operation last moved: the wait loop's start, then each reply that its phase awaited.
    // The time-out counts from here, so a long transfer that keeps moving never times out.
    std::atomic<std::chrono::steady_clock::time_point> moved_at{};
    std::atomic<int> boot_requests{0};  // that went out, the first and every re-send
    // What the device has confirmed, each set by the reader as the reply comes in.
    std::atomic<bool> bootloader_answered{false};
    std::atomic<bool> all_acknowledged{false};
    std::atomic<bool> install_acknowledged{false};
    std::atomic<bool> reset_acknowledged{false};
    std::atomic<bool> exit_acknowledged{false};

    Milestones reached() const {
        return {bootloader_answered, all_acknowledged, install_acknowledged, reset_acknowledged,
                exit_acknowledged};
    }

    // Every operation starts as the first one of a run does.
    void restart() {
        current_index = 1;
        stime = 0;
        enterboot_count = 0;
        phase = Phase::awaiting_bootloader;
        moved_at = std::chrono::steady_clock::now();
        boot_requests = 0;
        bootloader_answered = false;
        all_acknowledged = false;
        install_acknowledged = false;
        reset_acknowledged = false;
        exit_acknowledged = false;
    }
};

}  // namespace brindle
