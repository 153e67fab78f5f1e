#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace brindle {

// Sleeps until the moment given unless a stop is requested first; true when it was reached.
inline bool pause_until(const std::stop_token& stop, std::chrono::steady_clock::time_point until) {
#ifdef _WIN32
    // GCC 12's library for Windows now and then never returns from a stop callback: look at the
    // stop every few milliseconds instead.
    constexpr std::chrono::milliseconds kLook{5};
    while (!stop.stop_requested()) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return true;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kLook));
    }
    return false;
#else
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
#endif
}

// Sleeps for duration unless a stop is requested first; true when the full pause passed.
inline bool pause_for(const std::stop_token& stop, std::chrono::milliseconds duration) {
    return pause_until(stop, std::chrono::steady_clock::now() + duration);
}

}  // namespace brindle
