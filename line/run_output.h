// Where an operation watched to its end (line/unattended_run.h) shows what it does: the command
// line's console, a panel of the station window. Called from the operation's threads, in order.
#pragma once

#include <cstdint>
#include <string>

#include "line/device_record.h"
#include "operation/events.h"

namespace brindle {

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

class RunOutput {
  public:
    virtual ~RunOutput() = default;
    // package_step: a line that only marks a package's step, which a busy output may hide.
    virtual void log(const std::string& time_of_day, const std::string& message, Tone tone,
                     bool package_step) = 0;
    virtual void status(const std::string& message, Tone tone) = 0;
    virtual void progress(const Progress& progress) = 0;
    // The end of the port's operation, once its threads have ended and its port is closed.
    virtual void result(const PortResult& result) = 0;
};

}  // namespace brindle
