#pragma once

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <thread>

namespace brindle {

// Sleeps for duration unless a stop is requested first; true when the full pause passed. It looks
// at the stop every few milliseconds instead of registering a stop callback: in GCC 12's library
// for Windows a stop callback now and then never returns.
inline bool pause_for(const std::stop_token& stop, std::chrono::milliseconds duration) {
    constexpr std::chrono::milliseconds kLook{5};
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stop.stop_requested()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return true;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kLook));
    }
    return false;
}

}  // namespace brindle
