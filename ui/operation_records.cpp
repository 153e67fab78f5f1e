/*
 * Turns display events into a record of each operation, from which the head of the log is written.
 * starting() sets the operator's choices aside, the next line rate event makes a new record of
 * them, and later events fill in the newest record. A record stays open until the controls are
 * enabled again, which is separate from its outcome.
 */
#include "ui/operation_records.h"

#include <variant>

#include "base/overloaded.h"
#include "base/text_format.h"

namespace brindle {

// With an image to send, an open record at package 3 of 40 gives true; at package 0, or once the
// install is acknowledged, it gives false.
bool OperationRecord::transfer_under_way() const {
    return open && sends_image(kind) && package > 0 && !reached.install_acknowledged;
}

// A second call before the rate event replaces the first choices.
void OperationRecords::starting(const OperatorChoices& choices) {
    starting_ = choices;
}

void OperationRecords::take(const DisplayEvent& event) {
    OperationRecord* last = records_.empty() ? nullptr : &records_.back();
    std::visit(overloaded{
                   // The engine shows the rate first of all at each Start it takes.
                   [&](const shown::LineRate& rate) {
                       // A rate event with no Start waiting adds no record and leaves the last
                       // one's rate alone.
                       if (!starting_) {
                           return;
                       }
                       OperationRecord record;
                       record.kind = starting_->operation;
                       record.port = starting_->port();
                       if (sends_image(record.kind)) {
                           record.file = starting_->firmware_path;
                       }
                       record.rate = rate.rate.text();
                       // Used up here, so that another rate event does not open a second record
                       // for the same Start.
                       starting_.reset();
                       records_.push_back(std::move(record));
                   },
                   [&](const shown::ImageLoaded& image) {
                       if (last != nullptr) {
                           last->sha256 = image.sha256;
                           last->image_bytes = image.bytes;
                       }
                   },
                   [&](const shown::Packages& packages) {
                       if (last != nullptr) {
                           last->package = packages.index;
                           last->package_count = packages.count;
                           last->bytes_acknowledged = packages.bytes_acknowledged;
                       }
                   },
                   [&](const shown::Reached& reached) {
                       if (last != nullptr) {
                           last->reached = reached.reached;
                       }
                   },
                   [&](const shown::Ended& ended) {
                       if (last != nullptr) {
                           // open is left set: running() still returns the record, and no_answer
                           // reads as "no answer yet, listening" until the controls come back.
                           last->outcome = ended.outcome;
                           last->reached = ended.reached;
                       }
                   },
                   [&](const shown::Controls& controls) {
                       if (last != nullptr && controls.enabled) {
                           last->open = false;
                       }
                   },
                   [](const auto&) {},
               },
               event);
}

// Only the newest record can count as running. The pointer leads into records_, so use it before
// the next event or log_cleared().
const OperationRecord* OperationRecords::running() const {
    return !records_.empty() && records_.back().open ? &records_.back() : nullptr;
}

// An open record stays, so that its later events still find it as the last one.
void OperationRecords::log_cleared() {
    std::erase_if(records_, [](const OperationRecord& record) { return !record.open; });
}

std::string outcome_words(const OperationRecord& record) {
    if (!record.outcome) {
        return "running";
    }
    switch (*record.outcome) {
        case Outcome::completed:
            return "completed";
        case Outcome::stopped:
            // Stopping after the install was acknowledged does not undo it, so the words say what
            // was reached.
            return record.reached.install_acknowledged ? "installed, exit not confirmed"
                                                       : "stopped";
        case Outcome::no_answer:
            return record.open ? "no answer yet, listening" : "no answer";
        case Outcome::port_failure:
            return "connection failed";
        case Outcome::file_refused:
            return "file refused";
        case Outcome::device_error:
            return "error";
        case Outcome::timed_out:
            return "timed out";
    }
    return {};
}

std::vector<std::string> OperationRecords::head(const std::string& program,
                                                std::chrono::system_clock::time_point when) const {
    const std::string opening = program + ", " + date_and_time(when);
    if (records_.empty()) {
        return {opening + ": no operation in this log"};
    }
    std::vector<std::string> lines{opening + ": operations in this log:"};
    for (const OperationRecord& record : records_) {
        std::string line = std::string(operation_name(record.kind)) + " on " + record.port +
                           " at " + record.rate + " baud";
        if (sends_image(record.kind)) {
            line += ", " + record.file;
            // No hash means no image was reported loaded. Such a record might end "on COM3 at
            // 115200 baud, fw.hex (not read): file refused".
            line += record.sha256.empty() ? " (not read)" : " (SHA-256 " + record.sha256 + ")";
        }
        lines.push_back(line + ": " + outcome_words(record));
    }
    return lines;
}

}  // namespace brindle
