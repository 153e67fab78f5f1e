// Where the current operation stands, shared by the front end's thread, the worker and the reader;
// every field is atomic.
#pragma once

#include <atomic>
#include <chrono>

#include "engine/operation_kind.h"
#include "engine/operation_phase.h"

namespace brindle {

struct OperationState {
    std::atomic<int> current_index{1};  // the package being sent, from 1
    std::atomic<int> stime{0};  // wait-loop turns without a reply; a package goes again after many
    // The operation chosen at Start, whatever the operator chooses while it runs.
    std::atomic<OperationKind> operation{OperationKind::flash};
    std::atomic<int> enterboot_count{0};  // boot requests re-sent to a silent device
    // The operation's threads go on. Apart from the phase: a completion ends the phase machine
    // first and lets the threads go only after the device's last pause, and a late write of the
    // reader's next phase must not bring back an operation that Done or a failure ended.
    std::atomic<bool> running{false};
    std::atomic<Phase> phase{Phase::awaiting_bootloader};
    // When the operation last moved: the wait loop's start, then each reply that its phase awaited.
    // The time-out counts from here, so a long transfer that keeps moving never times out.
    std::atomic<std::chrono::steady_clock::time_point> moved_at{};

    // Every operation starts as the first one of a run does.
    void restart() {
        current_index = 1;
        stime = 0;
        enterboot_count = 0;
        phase = Phase::awaiting_bootloader;
        moved_at = std::chrono::steady_clock::now();
    }
};

}  // namespace brindle
