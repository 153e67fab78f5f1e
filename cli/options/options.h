// The command line of brindle-flash.
#pragma once

#include <string>
#include <vector>

#include "line/run_words.h"
#include "operation/operation_kind.h"
#include "operation/operator_choices.h"
#include "operation/timing.h"
#include "protocol/line_rates.h"

namespace brindle::cli {

// What the command line asks for: an operation on the ports, or one of the answers that need none.
enum class Action { Operation, ListPorts, Help, Version };

// The run words (line/run_words.h) that brindle-gui --station reads as well, and the rest.
struct Options : RunWords {
    Action action = Action::Operation;
    // The one port a console front end works on, chosen from ports.
    std::string port;
    bool json = false;
    bool quiet = false;
    bool verbose = false;  // the per-package lines on a terminal too
    std::string log_file;  // empty: no log file
    bool station = false;  // wait for the ports and flash each device as it is plugged in
    // After each package, from when it was handed to the port.
    std::chrono::milliseconds package_pause = kPackagePause;
    bool raw = false;  // send FIRMWARE's bytes as they are, whatever the file holds
};

struct ParseResult {
    Options options;
    // Empty when the command line is usable; otherwise what is wrong with it. options.json is set
    // whenever --json appears, so that even a refused command line answers in JSON.
    std::string error;
};

ParseResult parse_options(const std::vector<std::string>& args);

// The command line's choices in place of the operator's, for the one port options.port.
OperatorChoices operator_choices(const Options& options);

// The full --help text, exit statuses included.
std::string help_text();

}  // namespace brindle::cli
