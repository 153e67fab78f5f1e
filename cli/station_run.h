// --station: brindle-flash waits for devices and flashes each as it is plugged in, until SIGINT,
// SIGTERM or SIGQUIT. A port that appears is flashed once, each with its own engine beside the
// others; it is flashed again only once it has gone and come back (a new device in the same
// fixture), and so is a device that failed. On a terminal a line for each port in progress and a
// tally stay at the foot; with --json each device's result line comes as it ends. A signal stops
// the devices in progress as the window's Done does, and the end says which it cut.
#pragma once

#include <chrono>
#include <cstdio>

#include "cli/console_front_end.h"
#include "cli/multi_port_run.h"
#include "cli/port_watch.h"

namespace brindle::cli {

class DeviceRecorder;
class LogFile;

// How often the station looks for ports: the watch's look, which may list the system's ports.
inline constexpr std::chrono::milliseconds kStationLook{500};

// Runs options' operation on each port watch finds, as run_on_ports does on the ports it is given.
// The report holds every device in the order each ended; a station that saw none completed.
RunReport run_station(const Options& options, PortWatch& watch, OutputMode mode, std::FILE* err,
                      std::FILE* out, LogFile* log_file, DeviceRecorder& recorder,
                      const SignalWait& wait_for_signal, const RunTiming& timing = {});

}  // namespace brindle::cli
