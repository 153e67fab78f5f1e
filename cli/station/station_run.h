// --station: brindle-flash waits for devices and flashes each as it is plugged in, until stopped.
// The station itself (station/station.h) decides when a device is new, and the line's station
// (line/station_line.h) runs it with its record, as it does for the station window; this is its
// view on a terminal and as JSON objects: a line for each port in progress and a tally at the foot
// of a terminal, each device's verdict as it ends, and the end's table. The first SIGINT, SIGTERM
// or SIGQUIT takes no new device and lets those in progress finish; a second cuts them as the
// window's Done does, and the end says which it cut.
#pragma once

#include <cstdio>

#include "cli/run/multi_port_run.h"
#include "line/device_recorder.h"
#include "line/station_line.h"

namespace brindle::cli {

class LogFile;

// Runs options' operation on each port that options' patterns match in list, as run_on_ports does
// on the ports it is given. The report holds every device in the order each ended; a station that
// saw none completed. With --scan-serial the unit serials come from standard input.
// wait_for_signal is called from this thread only.
RunReport run_station(const Options& options, const StationLine::Lister& list, OutputMode mode,
                      std::FILE* err, std::FILE* out, LogFile* log_file, DeviceRecorder& recorder,
                      const SignalWait& wait_for_signal, const RunTiming& timing = {});

}  // namespace brindle::cli
