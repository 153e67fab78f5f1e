/*
 * Keeps an operation's first failure-toned line on its way to the display, so that an end reported
 * without a reason can borrow it; begin empties it for the next operation.
 */
#include "operation/operation_report.h"

namespace brindle {

void OperationReport::log(const std::string& text, Tone tone) {
    if (tells_of_failure(tone)) {
        std::lock_guard lock(failure_mutex_);
        if (first_failure_.empty()) {
            first_failure_ = text;
        }
    }
    // Shown once failure_mutex_ is released, so no front end's lock is taken inside it.
    display_.show(shown::LogLine{text, tone});
}

void OperationReport::begin() {
    ended_ = false;
    reached_ = {};
    std::lock_guard lock(failure_mutex_);
    first_failure_.clear();
}

void OperationReport::end(shown::Ended end) {
    ended_ = end.outcome != Outcome::no_answer;
    if (end.outcome == Outcome::completed) {
        end.reason.clear();
    } else if (end.reason.empty()) {
        std::lock_guard lock(failure_mutex_);
        end.reason = first_failure_;
    }
    display_.show(std::move(end));
}

}  // namespace brindle
