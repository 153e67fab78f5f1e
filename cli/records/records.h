// What brindle-flash reports, as plain records apart from how any output writes them: the JSON
// lines on standard output are one writer of them (cli/records/json_records.h), the log file's
// lines and the end table others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "line/device_record.h"
#include "operation/events.h"

namespace brindle::cli {

// A log line of a port's operation, as the window shows it.
struct LogRecord {
    std::string time;  // "HH:MM:SS"
    std::string message;
    Tone tone = Tone::plain;
};

// The status of a port's operation, as the window shows it.
struct StatusRecord {
    std::string message;
    Tone tone = Tone::plain;
};

// How a command ended that ran no operation: bad usage, or a failure before any port.
struct CommandEnd {
    ExitCode code = ExitCode::OperationError;
    std::string message;  // the reason of a failure
    double seconds = 0;
};

// A run on every chosen port, summed up.
struct RunSummary {
    ExitCode code = ExitCode::Completed;  // the run's exit status
    std::size_t ports = 0;
    std::size_t completed = 0;
    std::uint64_t bytes = 0;  // acknowledged by all the devices together
    double seconds = 0;
    std::string log_error = {};  // why the log file could not be written whole; empty when it was
};

// A port as --list-ports shows it: each text as the system reports it, "" where it reports none.
struct PortListing {
    std::string name;
    std::string choice;  // the text the window offers it under
    std::string description;
    std::string manufacturer;
    std::string vendor_id;  // "0403"
    std::string product_id;
    std::string serial_number;
    std::string hardware_id;
    std::string identity;  // the selectors that pick it: "usb:0403:6001 serial:A1B2C3"
};

}  // namespace brindle::cli
