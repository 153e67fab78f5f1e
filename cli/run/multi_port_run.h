// A run of brindle-flash on every chosen port at once: one unattended run per port, each with
// its own engine and threads, all started together and watched to their ends. SIGINT, SIGTERM or
// SIGQUIT stops them all. The end is a table of how each port ended (several ports), the JSON
// summary object, and the exit status of the most serious failure.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options/options.h"
#include "cli/output/console_output.h"
#include "cli/records/records.h"
#include "cli/system/interrupt_signals.h"
#include "line/device_recorder.h"
#include "line/run_timing.h"

namespace brindle::cli {

class LogFile;

struct RunReport {
    ExitCode code = ExitCode::Completed;
    std::vector<PortResult> ports;  // in the order the ports were chosen
};

// Runs options' operation on ports (names that open them), writing to err and out as mode says
// and to log_file when not null; each port's row goes to recorder as it ends. wait_for_signal is
// called from this thread only.
RunReport run_on_ports(const Options& options, const std::vector<std::string>& ports,
                       OutputMode mode, std::FILE* err, std::FILE* out, LogFile* log_file,
                       DeviceRecorder& recorder, const SignalWait& wait_for_signal,
                       const RunTiming& timing = {});

}  // namespace brindle::cli
