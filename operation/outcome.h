// How an operation ended, as a value: front ends turn it into their own words, colours or exit
// statuses, so that rewording a log line changes none of them.
#pragma once

namespace brindle {

enum class Outcome {
    completed,     // the device confirmed the end of the operation
    stopped,       // Done (or what a front end has in its place)
    no_answer,     // the boot request and its re-sends went unanswered
    port_failure,  // the port could not be opened
    file_refused,  // the firmware file could not be used
    device_error,  // the line or the device failed during the operation
    timed_out,     // the operation's own time-out ran out
};

// "completed", "stopped", "no_answer", ...
constexpr const char* to_string(Outcome outcome) {
    switch (outcome) {
        case Outcome::completed:
            return "completed";
        case Outcome::stopped:
            return "stopped";
        case Outcome::no_answer:
            return "no_answer";
        case Outcome::port_failure:
            return "port_failure";
        case Outcome::file_refused:
            return "file_refused";
        case Outcome::device_error:
            return "device_error";
        case Outcome::timed_out:
            return "timed_out";
    }
    return "";
}

}  // namespace brindle
