// The head line of a log kept in a file, the command line's log file and the window's saved log
// alike: which program, when, and what it was set to do.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "operation/operation_kind.h"
#include "protocol/line_rates.h"

namespace brindle {

// "brindle-flash 1.2.5, 2026-12-01 14:03:27: flash /fw/app.bin at 115200 baud on /dev/ttyUSB0
// /dev/ttyUSB1", or "... factory reset at 115200 baud on ..."; without ports the part from " on"
// is left out. program: the program's name and version; the time is local.
std::string run_head(const std::string& program, std::chrono::system_clock::time_point when,
                     OperationKind operation, const std::string& firmware, LineRate rate,
                     const std::vector<std::string>& ports);

}  // namespace brindle
