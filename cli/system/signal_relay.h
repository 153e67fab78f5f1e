// A signal taken by a run's own thread, passed on to every port's front end at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brindle::cli {

// How often a run looks for a signal while its ports work.
inline constexpr std::chrono::milliseconds kSignalPoll{50};

class SignalRelay {
  public:
    void raise(int signal) {
        {
            std::lock_guard lock(mutex_);
            signal_ = signal;
        }
        changed_.notify_all();
    }

    // What each front end waits on in place of the signals themselves.
    int wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return signal_ != 0; });
        return signal_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int signal_ = 0;
};

}  // namespace brindle::cli
