// The end of a run on several ports: its exit status, a table of how each port ended, and the
// run summed up.
#pragma once

#include <string>
#include <vector>

#include "cli/records/records.h"

namespace brindle::cli {

// The exit status of a run: 0 when every port completed, otherwise the most serious failure's.
// From the most serious down: 130 (the run was interrupted), 2 (the command or the firmware file
// is unusable, so no port could have worked), 1 and 5 (a device failed or stalled during the
// operation and may hold part of an image), 4 (a bootloader never answered: its device is
// untouched), 3 (a port could not be opened).
ExitCode most_serious(const std::vector<PortResult>& results);
// The exit status of a run whose log file could not be written when log_error is not empty: an
// audit that relies on the log must not take the run as whole, so 6 when every port completed
// (a failure of a port stays the more telling status).
ExitCode run_status(const std::vector<PortResult>& results, const std::string& log_error);

// The table's lines, a header first: port, outcome, bytes, seconds and the reason of a failure.
std::vector<std::string> summary_table(const std::vector<PortResult>& results);

// "3 of 4 devices completed; the most serious failure: no_answer (exit status 4)".
std::string summary_line(const std::vector<PortResult>& results);

// The run summed up: its exit status as run_status gives it, the ports, those completed and the
// bytes acknowledged.
RunSummary summarise(const std::vector<PortResult>& results, double seconds,
                     const std::string& log_error = "");

}  // namespace brindle::cli
