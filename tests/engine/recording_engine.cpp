/*
 * Turns the engine's display and control calls into a list of events that tests can read or wait
 * on. The overrides pass through one recording function, which appends under a mutex and then
 * wakes the waiters; the readers copy the list under the same mutex. The waiting functions narrow
 * down to a single wait on a condition variable. Delayed work goes to a separate runner, so its
 * events may arrive from another thread than the test's.
 */
#include "recording_engine.h"

#include <algorithm>

namespace brindle::testing {

RecordingEngine::RecordingEngine() = default;

// Has to run here and not in the base class: after this body the mutex and the event list are
// destroyed, and virtual calls no longer reach these overrides.
RecordingEngine::~RecordingEngine() {
    shutdown();
}

void RecordingEngine::set_choices(OperatorChoices choices) {
    std::lock_guard lock(mutex_);
    choices_ = std::move(choices);
}

OperatorChoices RecordingEngine::choices() const {
    std::lock_guard lock(mutex_);
    return choices_;
}

void RecordingEngine::record(std::string kind, std::string text, std::string color) {
    {
        // The time is taken under the lock as well, so times in the list never run backwards. The
        // waiters are notified after the lock is released, so they needn't block on it at once.
        std::lock_guard lock(mutex_);
        events_.push_back(
            {std::move(kind), std::move(text), std::move(color), std::chrono::steady_clock::now()});
    }
    changed_.notify_all();
}

void RecordingEngine::log(const std::string& message, const std::string& color) {
    record("log", message, color);
}
void RecordingEngine::update_status(const std::string& message, const std::string& color) {
    record("status", message, color);
}
void RecordingEngine::update_progress(double value) {
    // std::to_string writes six decimals, so 0.5 is recorded as "0.500000".
    record("progress", std::to_string(value));
}
void RecordingEngine::set_packets(const std::string& text) {
    record("packets", text);
}
void RecordingEngine::set_current(const std::string& text) {
    record("current", text);
}
void RecordingEngine::set_baud_display(const std::string& text) {
    record("baud", text);
}
void RecordingEngine::enable_controls() {
    record("enable", "");
}
void RecordingEngine::disable_controls() {
    record("disable", "");
}
void RecordingEngine::operation_ended(Outcome outcome) {
    record("outcome", to_string(outcome));
}
void RecordingEngine::show_error(const std::string& message) {
    record("error", message);
}

void RecordingEngine::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    // The runner is the last member declared and so the first destroyed, while the list its work
    // may record into still exists.
    ui_thread_.post(delay, std::move(work));
}

std::vector<Event> RecordingEngine::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingEngine::texts_of(const std::string& kind) const {
    std::vector<std::string> texts;
    // Loops over a copy, so the lock isn't held while the texts are gathered.
    for (const Event& event : events()) {
        if (event.kind == kind) {
            texts.push_back(event.text);
        }
    }
    return texts;
}

std::vector<std::string> RecordingEngine::log_lines() const {
    return texts_of("log");
}

// The count covers all events since construction, not since the call. After one enable, waiting
// for one returns at once; to wait for a second operation's, ask for 2.
bool RecordingEngine::wait_for_event(const std::string& kind, const std::string& text,
                                     std::chrono::milliseconds deadline, int count) {
    return wait_until(
        [&](const std::vector<Event>& events) {
            return std::count_if(events.begin(), events.end(), [&](const Event& event) {
                       return event.kind == kind && event.text == text;
                   }) >= count;
        },
        deadline);
}

bool RecordingEngine::wait_until(const std::function<bool(const std::vector<Event>&)>& pred,
                                 std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    // The predicate runs with the mutex held, so it must use the list it is given; calling
    // events() or log_lines() from it would lock the same mutex twice. It is tested before the
    // first wait, so events already recorded count, and its last result is returned at the
    // deadline.
    return changed_.wait_for(lock, deadline, [&] { return pred(events_); });
}

bool RecordingEngine::wait_for_log(const std::string& text, std::chrono::milliseconds deadline,
                                   int count) {
    return wait_for_event("log", text, deadline, count);
}

int RecordingEngine::count_log(const std::string& text) const {
    const auto lines = log_lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

std::vector<std::string> RecordingEngine::outcomes() const {
    return texts_of("outcome");
}

bool RecordingEngine::wait_for_outcome(const std::string& outcome,
                                       std::chrono::milliseconds deadline, int count) {
    return wait_for_event("outcome", outcome, deadline, count);
}

bool RecordingEngine::wait_for_enable(int count, std::chrono::milliseconds deadline) {
    return wait_for_event("enable", "", deadline, count);
}

// Values not set here, such as operation_timeout, keep their defaults.
Timing fast_timing() {
    Timing timing;
    timing.after_enter_boot = std::chrono::milliseconds(20);
    timing.after_factory_reset_sent = std::chrono::milliseconds(20);
    timing.after_start_update = std::chrono::milliseconds(20);
    timing.after_exit_boot_ack = std::chrono::milliseconds(20);
    timing.after_factory_reset_ack = std::chrono::milliseconds(20);
    // Boot re-sends also follow the last package; keep them ahead of the clean-up as they are.
    timing.boot_resend_pause = std::chrono::milliseconds(100);
    timing.cleanup_delay = std::chrono::milliseconds(150);
    timing.cleanup_pause = std::chrono::milliseconds(20);
    return timing;
}

}  // namespace brindle::testing
