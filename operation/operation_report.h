// The display as the operation's threads report to it. Reports that must not outlive a stopped
// operation run under the operation's lock, which Done takes too, so nothing of a stopped
// operation shows after the stop's own lines; and each operation's end is reported once.
#pragma once

#include <cstddef>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

#include "operation/events.h"
#include "operation/operation_lock.h"

namespace brindle {

class OperationReport {
  public:
    OperationReport(Display& display, OperationLock& lock) : display_(display), lock_(lock) {}

    // Runs report_fn (whatever reaches the display) under the operation's lock unless stop was
    // requested; false when it was.
    template <typename Report>
    bool report(std::stop_token stop, Report&& report_fn) {
        return lock_.run_unless_stopped(stop, std::forward<Report>(report_fn));
    }

    void log(const std::string& text, Tone tone = Tone::plain);
    // An info line that marks no more than a package's step.
    void package_step(const std::string& text) {
        display_.show(shown::LogLine{text, Tone::info, true});
    }
    void status(const std::string& text, Tone tone = Tone::plain) {
        display_.show(shown::Status{text, tone});
    }
    void progress(double percent) { display_.show(shown::Progress{percent}); }
    void image_loaded(shown::ImageLoaded image) { display_.show(std::move(image)); }
    void packages(shown::Packages packages) { display_.show(packages); }
    void offset(std::size_t bytes) { display_.show(shown::Offset{bytes}); }
    void line_rate(LineRate rate) { display_.show(shown::LineRate{rate}); }
    // Under the operation's lock. How far the device has come, as reported to the display.
    void reached(Milestones reached) {
        reached_ = reached;
        display_.show(shown::Reached{reached});
    }
    // Under the operation's lock. The milestones reported since the operation began.
    const Milestones& reported_reached() const { return reached_; }
    void controls(bool enabled) { display_.show(shown::Controls{enabled}); }
    Display& display() { return display_; }

    // Under the operation's lock. A new operation, whose end is still to come.
    void begin();
    // Under the operation's lock. Whether the operation's end has been reported; no_answer does not
    // count, as a late answer can still carry the operation on.
    bool ended() const { return ended_; }
    // Under the operation's lock. Reports the end as it is given; any but no_answer is the
    // operation's last. Its reason: why it failed, when the end knows; otherwise the operation's
    // first error-toned line; none for a completion.
    void end(shown::Ended end);

  private:
    Display& display_;
    OperationLock& lock_;
    bool ended_ = false;  // under lock_
    Milestones reached_;  // under lock_
    // Lines are logged from outside the operation's lock too.
    std::mutex failure_mutex_;
    std::string first_failure_;  // under failure_mutex_
};

}  // namespace brindle
