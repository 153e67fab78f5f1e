// What brindle-flash reports, as plain records apart from how any output writes them: the JSON
// lines on standard output are one writer of them (cli/json_records.h), the log file's lines and
// the end table others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/exit_codes.h"
#include "engine/display.h"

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

// Where a flash stands; a factory reset has no packages and shows only its end.
struct Progress {
    double percent = 0;
    int package = 0;  // the package being sent, 0 before the first
    int packages = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t total_bytes = 0;
    double bytes_per_second = 0;  // 0 until measured
    double seconds_left = -1;     // negative until measured
};

// How a command ended that ran no operation: bad usage, or a failure before any port.
struct CommandEnd {
    ExitCode code = ExitCode::OperationError;
    std::string message;  // the reason of a failure
    double seconds = 0;
};

// How the operation on one port ended, as every output of a run reports it.
struct PortResult {
    std::string port;
    ExitCode code = ExitCode::OperationError;
    std::string message;      // the closing message: the reason of a failure
    double seconds = 0;       // from the start of the port's operation to its end
    std::uint64_t bytes = 0;  // image bytes the device acknowledged
    // The image read for the operation, whether or not it reached the device: its SHA-256 as
    // sha256sum prints it (empty when none was read) and its size.
    std::string sha256 = {};
    std::uint64_t image_bytes = 0;
    // How the engine said the operation ended; none when it said nothing (a Start it refused, a
    // stop that cut it, a give-up).
    std::optional<Outcome> outcome = {};
};

// A row of --record: one device as its operation ended, where and with what. Each text is ""
// where nothing is known (a port the system lists with no USB identity, a reset's image).
struct DeviceRecord {
    std::string time;     // when the operation ended: ISO 8601 with the zone's offset
    std::string host;     // the computer's name
    std::string version;  // brindle-flash's
    std::string serial_number;
    std::string identity;   // the selectors that pick the device: "usb:0403:6001 serial:A1B2C3"
    std::string operation;  // "flash", "factory_reset"
    std::string image;      // the firmware file as given
    int rate = 0;
    PortResult result;  // the port, the outcome, its reason and seconds, the image's size and hash
    std::string unit_serial;  // the unit's own serial, as scanned before it was flashed
    std::string operator_name;
    std::string work_order;
    std::string image_path;  // the firmware file by its absolute path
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
