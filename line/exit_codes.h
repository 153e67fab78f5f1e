// The exit status of brindle-flash: what scripts branch on. Documented in --help and the README.
#pragma once

#include "operation/operator_choices.h"
#include "operation/outcome.h"

namespace brindle {

enum class ExitCode : int {
    Completed = 0,        // the device completed the operation
    OperationError = 1,   // the line or the device failed during the operation
    BadInput = 2,         // bad usage, or a firmware file or rate that cannot be used
    PortUnavailable = 3,  // the port could not be opened
    NoAnswer = 4,         // the bootloader never answered the boot requests
    TimedOut = 5,         // the operation stopped making progress, or ran out of time
    LogFailed = 6,        // every operation completed, but the log file could not be written
    Interrupted = 130,    // SIGINT, SIGTERM or SIGQUIT stopped the operation
};

// The exit status of an operation that ended as the engine reports.
constexpr ExitCode exit_code_for(Outcome outcome) {
    switch (outcome) {
        case Outcome::completed:
            return ExitCode::Completed;
        case Outcome::stopped:
            return ExitCode::Interrupted;
        case Outcome::no_answer:
            return ExitCode::NoAnswer;
        case Outcome::port_failure:
            return ExitCode::PortUnavailable;
        case Outcome::file_refused:
            return ExitCode::BadInput;
        case Outcome::timed_out:
            return ExitCode::TimedOut;
        case Outcome::device_error:
            break;
    }
    return ExitCode::OperationError;
}

// The exit status of a Start that began no operation: each reason is the command's or the
// firmware file's, which no port could have made work.
constexpr ExitCode exit_code_for(StartRefusal::Reason reason) {
    switch (reason) {
        case StartRefusal::Reason::no_port:
        case StartRefusal::Reason::no_firmware_file:
        case StartRefusal::Reason::firmware_file_missing:
        case StartRefusal::Reason::no_rate:
            return ExitCode::BadInput;
    }
    return ExitCode::BadInput;
}

inline int to_int(ExitCode code) {
    return static_cast<int>(code);
}

// The outcome's name in --json results: "completed", "bad_input", ...
constexpr const char* outcome_name(ExitCode code) {
    switch (code) {
        case ExitCode::Completed:
            return "completed";
        case ExitCode::OperationError:
            return "error";
        case ExitCode::BadInput:
            return "bad_input";
        case ExitCode::PortUnavailable:
            return "port_unavailable";
        case ExitCode::NoAnswer:
            return "no_answer";
        case ExitCode::TimedOut:
            return "timed_out";
        case ExitCode::LogFailed:
            return "log_failed";
        case ExitCode::Interrupted:
            return "interrupted";
    }
    return "unknown";
}

}  // namespace brindle
