// A front end for engine tests: the operator's choices are plain fields, every display and control
// call is recorded in call order, and delayed work runs on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/delayed_runner.h"
#include "engine/flash_engine.h"

namespace brindle::testing {

struct Event {
    std::string kind;  // "log", "status", "progress", "packets", "current", "baud", "enable",
                       // "disable", "error", "outcome"
    std::string text;
    std::string color;
    std::chrono::steady_clock::time_point time;

    bool operator==(const Event& other) const {
        return kind == other.kind && text == other.text && color == other.color;
    }
};

class RecordingEngine : public FlashEngine {
  public:
    RecordingEngine();
    ~RecordingEngine() override;

    void set_choices(OperatorChoices choices);
    OperatorChoices choices() const override;

    void log(const std::string& message, const std::string& color) override;
    void update_status(const std::string& message, const std::string& color) override;
    void update_progress(double value) override;
    void set_packets(const std::string& text) override;
    void set_current(const std::string& text) override;
    void set_baud_display(const std::string& text) override;
    void enable_controls() override;
    void disable_controls() override;
    void operation_ended(Outcome outcome) override;
    void show_error(const std::string& message) override;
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
    // The outcomes reported so far, in order ("completed", "stopped", ...).
    std::vector<std::string> outcomes() const;
    // The outcome was reported at least count times.
    bool wait_for_outcome(const std::string& outcome,
                          std::chrono::milliseconds deadline = std::chrono::seconds(20),
                          int count = 1);
    // The controls were given back (enable_controls) at least count times.
    bool wait_for_enable(int count = 1,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20));

    using FlashEngine::log;
    using FlashEngine::update_status;

  private:
    void record(std::string kind, std::string text, std::string color = {});
    std::vector<std::string> texts_of(const std::string& kind) const;
    bool wait_for_event(const std::string& kind, const std::string& text,
                        std::chrono::milliseconds deadline, int count);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    OperatorChoices choices_;
    std::vector<Event> events_;
    DelayedRunner ui_thread_;
};

// Timings shortened where a test is not about them.
Timing fast_timing();

}  // namespace brindle::testing
