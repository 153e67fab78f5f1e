// A device's end and its row in the record: how the operation on one port ended, as every
// front end reports it, and what the record keeps of it. Plain values, apart from how any output
// writes them (the record's fields: line/record_fields.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "line/exit_codes.h"
#include "operation/events.h"

namespace brindle {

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
    // The end as the engine reported it, whole; none when it reported none (a Start it refused,
    // a stop that cut it, a give-up).
    std::optional<shown::Ended> ended = {};
};

// A row of --record: one device as its operation ended, where and with what. Each text is ""
// where nothing is known (a port the system lists with no USB identity, a reset's image).
struct DeviceRecord {
    std::string time;     // when the operation ended: ISO 8601 with the zone's offset
    std::string host;     // the computer's name
    std::string version;  // the program's that wrote the row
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

}  // namespace brindle
