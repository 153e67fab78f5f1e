// The end of a run, on one port, several or a station: the files finished (their errors decide
// the status when every device completed), the table of how each port ended, what became of the
// outputs, and the JSON summary.
#pragma once

#include <chrono>
#include <vector>

#include "cli/records/records.h"
#include "line/device_recorder.h"
#include "line/exit_codes.h"

namespace brindle::cli {

class LogFile;
class SharedConsole;

// table: the table and the summary line on standard error (several ports). log_file may be null.
// Returns the run's exit status.
ExitCode end_run(SharedConsole& console, const std::vector<PortResult>& results, bool table,
                 LogFile* log_file, DeviceRecorder& recorder,
                 std::chrono::steady_clock::time_point started);

}  // namespace brindle::cli
