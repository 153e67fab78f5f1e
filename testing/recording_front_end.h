// A front end for engine tests: it holds a FlashEngine, the operator's choices are plain fields
// that Start hands to the engine, every display call is recorded in call order, and delayed work
// runs on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/delayed_runner.h"
#include "operation/flash_engine.h"
#include "testing/fast_timing.h"

namespace brindle::testing {

struct Event {
    std::string kind;  // "log", "status", "progress", "image", "packets", "current", "baud",
                       // "enable", "disable", "outcome"
    std::string text;  // an image's: its SHA-256
    std::string tone;  // of a log line or a status: "plain", "success", "error", ...
    std::chrono::steady_clock::time_point time;

    bool operator==(const Event& other) const {
        return kind == other.kind && text == other.text && tone == other.tone;
    }
};

class RecordingFrontEnd : public Display, public FrontEndThread {
  public:
    RecordingFrontEnd() = default;
    RecordingFrontEnd(const RecordingFrontEnd&) = delete;
    RecordingFrontEnd& operator=(const RecordingFrontEnd&) = delete;

    // Any thread: the operator changes a choice, which the next Start takes.
    void set_choices(OperatorChoices choices);
    OperatorChoices choices() const;
    // Start with the choices as they stand; what the engine says of them.
    std::optional<StartRefusal> start();

    void show(DisplayEvent event) override;
    void run_later(std::chrono::milliseconds delay, std::function<void()> work) override;

    std::vector<Event> events() const;
    // The texts of the log lines, in order.
    std::vector<std::string> log_lines() const;
    // Waits until pred holds for the events recorded so far; true if it did before the deadline.
    bool wait_until(const std::function<bool(const std::vector<Event>&)>& pred,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // The log holds text at least count times.
    bool wait_for_log(const std::string& text,
                      std::chrono::milliseconds deadline = std::chrono::seconds(20), int count = 1);
    int count_log(const std::string& text) const;
    // When the log first showed text; the clock's epoch when it has not.
    std::chrono::steady_clock::time_point log_time(const std::string& text) const;
    // The outcomes reported so far, in order ("completed", "stopped", ...).
    std::vector<std::string> outcomes() const;
    // The reason given with each of them, in the same order.
    std::vector<std::string> reasons() const;
    // The events of one kind as shown, in order: shown_as<shown::Ended>().
    template <typename Shown>
    std::vector<Shown> shown_as() const {
        std::lock_guard lock(mutex_);
        std::vector<Shown> found;
        for (const DisplayEvent& event : shown_) {
            if (const auto* item = std::get_if<Shown>(&event)) {
                found.push_back(*item);
            }
        }
        return found;
    }
    // The outcome was reported at least count times.
    bool wait_for_outcome(const std::string& outcome,
                          std::chrono::milliseconds deadline = std::chrono::seconds(20),
                          int count = 1);
    // The controls were given back at least count times.
    bool wait_for_enable(int count = 1,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20));

  private:
    void record(std::string kind, std::string text, std::string tone = {});
    std::vector<std::string> texts_of(const std::string& kind) const;
    bool wait_for_event(const std::string& kind, const std::string& text,
                        std::chrono::milliseconds deadline, int count);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    OperatorChoices choices_;
    std::vector<Event> events_;
    std::vector<DisplayEvent> shown_;
    DelayedRunner ui_thread_;

  public:
    // Last, so that it goes first, while the recorder and its thread still exist.
    FlashEngine engine{{*this, *this}};
};

}  // namespace brindle::testing
