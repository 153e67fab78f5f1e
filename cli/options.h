// The command line of brindle-flash.
#pragma once

#include <string>
#include <vector>

#include "engine/operation_kind.h"
#include "engine/timing.h"
#include "protocol/line_rates.h"
#include "station/station.h"

namespace brindle::cli {

// What the command line asks for: an operation on the ports, or one of the answers that need none.
enum class Action { Operation, ListPorts, Help, Version };

struct Options {
    Action action = Action::Operation;
    OperationKind operation = OperationKind::flash;
    // Every -p as given: a device path, a choice text or an identity selector (usb:, serial:).
    std::vector<std::string> ports;
    // The one port a console front end works on, chosen from ports.
    std::string port;
    LineRate rate;
    std::string firmware;  // for an operation that sends an image
    bool json = false;
    bool quiet = false;
    bool verbose = false;       // the per-package lines on a terminal too
    std::string log_file;       // empty: no log file
    std::string record_file;    // --record; empty: no record
    std::string operator_name;  // --operator: who ran the line, in every row of the record
    std::string work_order;     // --work-order: what the devices were flashed for, likewise
    bool station = false;       // wait for the ports and flash each device as it is plugged in
    // A station takes no new device after so many failures in a row; 0: never.
    int halt_after = station::kHaltAfter;
    bool scan_serial = false;  // a station asks for each unit's serial before it is flashed
    // After each package, from when it was handed to the port.
    std::chrono::milliseconds package_pause = kPackagePause;
    bool raw = false;           // send FIRMWARE's bytes as they are, whatever the file holds
    std::string expect_sha256;  // the image's SHA-256 in lower case; empty: any image
};

struct ParseResult {
    Options options;
    // Empty when the command line is usable; otherwise what is wrong with it. options.json is set
    // whenever --json appears, so that even a refused command line answers in JSON.
    std::string error;
};

ParseResult parse_options(const std::vector<std::string>& args);

// The full --help text, exit statuses included.
std::string help_text();

}  // namespace brindle::cli
