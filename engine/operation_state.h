// Where the current operation stands, shared by the front end's thread, the worker and the reader;
// every field is atomic.
#pragma once

#include <atomic>
#include <chrono>

#include "engine/operation_phase.h"

namespace brindle {

struct OperationState {
    std::atomic<int> current_index{1};  // the package being sent, from 1
    std::atomic<bool> done{false};      // the operation is over: its threads stop
    // Set by the bootloader's answer, cleared once the last package has gone out.
    std::atomic<bool> download_flag{false};
    std::atomic<int> stime{0};  // wait-loop turns without a reply; a package goes again after many
    std::atomic<bool> reset{false};        // the operation is a factory reset, not a flash
    std::atomic<int> enterboot_count{0};   // boot requests re-sent to a silent device
    std::atomic<bool> is_flashing{false};  // an operation runs (a flash or a factory reset)
    std::atomic<Phase> phase{Phase::awaiting_bootloader};
    // When the operation last moved: the wait loop's start, then each reply that its phase awaited.
    // The time-out counts from here, so a long transfer that keeps moving never times out.
    std::atomic<std::chrono::steady_clock::time_point> moved_at{};

    // Every operation starts as the first one of a run does.
    void restart() {
        done = false;
        download_flag = false;
        current_index = 1;
        stime = 0;
        enterboot_count = 0;
        phase = Phase::awaiting_bootloader;
        moved_at = std::chrono::steady_clock::now();
    }
};

}  // namespace brindle
