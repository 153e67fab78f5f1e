/*
 * Keeps each display call twice: as the typed event in shown_, and, for all but Reached, as a
 * timed line of kind, text and tone in events_. One mutex guards both lists and the operator's
 * choices, and each new line wakes the waiting tests. The waits all come down to wait_until(),
 * which looks at the live list under the mutex, while the other readers work on copies.
 */
#include "testing/recording_front_end.h"

#include <algorithm>
#include <variant>

#include "base/overloaded.h"
#include "base/text_format.h"

namespace brindle::testing {

void RecordingFrontEnd::set_choices(OperatorChoices choices) {
    std::lock_guard lock(mutex_);
    choices_ = std::move(choices);
}

OperatorChoices RecordingFrontEnd::choices() const {
    std::lock_guard lock(mutex_);
    return choices_;
}

std::optional<StartRefusal> RecordingFrontEnd::start() {
    // choices() has released the mutex before the engine is called, so a show() made while Start
    // is still running can take it.
    return engine.start_flashing(choices());
}

void RecordingFrontEnd::record(std::string kind, std::string text, std::string tone) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(
            {std::move(kind), std::move(text), std::move(tone), std::chrono::steady_clock::now()});
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    changed_.notify_all();
}

void RecordingFrontEnd::show(DisplayEvent event) {
    {
        // The lock ends with this block because record() takes the same mutex, which is not
        // recursive. The typed event is stored before its line, so a test woken by an "outcome"
        // line already finds that end in reasons().
        std::lock_guard lock(mutex_);
        shown_.push_back(event);
    }
    std::visit(
        overloaded{
            [&](const shown::LogLine& item) { record("log", item.text, to_string(item.tone)); },
            [&](const shown::Status& item) { record("status", item.text, to_string(item.tone)); },
            [&](const shown::Progress& item) { record("progress", std::to_string(item.percent)); },
            [&](const shown::ImageLoaded& item) { record("image", item.sha256); },
            [&](const shown::Packages& item) {
                record("packets", packages_text(item.index, item.count));
            },
            [&](const shown::Offset& item) { record("current", hex_offset(item.bytes)); },
            [&](const shown::LineRate& item) { record("baud", item.rate.text()); },
            // Kept out of the record: the end's milestones say the same.
            [](const shown::Reached&) {},
            [&](const shown::Controls& item) { record(item.enabled ? "enable" : "disable", ""); },
            [&](const shown::Ended& item) { record("outcome", to_string(item.outcome)); },
        },
        event);
}

void RecordingFrontEnd::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    ui_thread_.post(delay, std::move(work));
}

std::vector<Event> RecordingFrontEnd::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingFrontEnd::texts_of(const std::string& kind) const {
    std::vector<std::string> texts;
    // The loop runs over a copy, so display calls can go on being recorded meanwhile.
    for (const Event& event : events()) {
        if (event.kind == kind) {
            texts.push_back(event.text);
        }
    }
    return texts;
}

std::vector<std::string> RecordingFrontEnd::log_lines() const {
    return texts_of("log");
}

bool RecordingFrontEnd::wait_for_event(const std::string& kind, const std::string& text,
                                       std::chrono::milliseconds deadline, int count) {
    return wait_until(
        [&](const std::vector<Event>& events) {
            // Counts over the whole record, including events from before the call. After one
            // "completed" operation, waiting for "completed" with count 1 returns at once; waiting
            // for a second operation needs count 2.
            return std::count_if(events.begin(), events.end(), [&](const Event& event) {
                       return event.kind == kind && event.text == text;
                   }) >= count;
        },
        deadline);
}

bool RecordingFrontEnd::wait_until(const std::function<bool(const std::vector<Event>&)>& pred,
                                   std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    // pred runs with the mutex held, so it must use the list it is given: calling events() or
    // log_lines() from it would deadlock. At the deadline pred is asked one last time, and that
    // answer is returned.
    return changed_.wait_for(lock, deadline, [&] { return pred(events_); });
}

bool RecordingFrontEnd::wait_for_log(const std::string& text, std::chrono::milliseconds deadline,
                                     int count) {
    return wait_for_event("log", text, deadline, count);
}

int RecordingFrontEnd::count_log(const std::string& text) const {
    const auto lines = log_lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

std::chrono::steady_clock::time_point RecordingFrontEnd::log_time(const std::string& text) const {
    for (const Event& event : events()) {
        if (event.kind == "log" && event.text == text) {
            return event.time;
        }
    }
    return {};
}

std::vector<std::string> RecordingFrontEnd::outcomes() const {
    return texts_of("outcome");
}

std::vector<std::string> RecordingFrontEnd::reasons() const {
    std::vector<std::string> reasons;
    // Read from the typed events, because the "outcome" lines hold only the outcome and not its
    // reason.
    for (const shown::Ended& end : shown_as<shown::Ended>()) {
        reasons.push_back(end.reason);
    }
    return reasons;
}

bool RecordingFrontEnd::wait_for_outcome(const std::string& outcome,
                                         std::chrono::milliseconds deadline, int count) {
    return wait_for_event("outcome", outcome, deadline, count);
}

bool RecordingFrontEnd::wait_for_enable(int count, std::chrono::milliseconds deadline) {
    // "enable" lines are recorded with an empty text, so the empty string here is an exact match.
    return wait_for_event("enable", "", deadline, count);
}

}  // namespace brindle::testing
