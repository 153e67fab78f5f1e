#include "operation/operation_report.h"

namespace brindle {

void OperationReport::log(const std::string& text, Tone tone) {
    if (tells_of_failure(tone)) {
        std::lock_guard lock(failure_mutex_);
        if (first_failure_.empty()) {
            first_failure_ = text;
        }
    }
    display_.show(shown::LogLine{text, tone});
}

void OperationReport::begin() {
    ended_ = false;
    reached_ = {};
    std::lock_guard lock(failure_mutex_);
    first_failure_.clear();
}

void OperationReport::end(Outcome outcome, std::string cause, Milestones reached,
                          int boot_requests) {
    ended_ = outcome != Outcome::no_answer;
    if (outcome == Outcome::completed) {
        cause.clear();
    } else if (cause.empty()) {
        std::lock_guard lock(failure_mutex_);
        cause = first_failure_;
    }
    display_.show(shown::Ended{outcome, std::move(cause), reached, boot_requests});
}

}  // namespace brindle
