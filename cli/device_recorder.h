// --record's rows as a run makes them: what the options and the system say of each device, and
// how its operation ended.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/records.h"
#include "engine/port_choice.h"

namespace brindle::cli {

class RecordFile;
struct RecordState;

// What the system lists of the device on a port; "" where it lists nothing (a pseudo-terminal).
struct DeviceFacts {
    std::string serial_number;
    std::string identity;
    // The unit's own serial, scanned before it was flashed; "" when none was.
    std::string unit_serial = {};
};

// The facts of port as listed: found under its name or, for a link (/dev/serial/by-id/...),
// under the name of the device it leads to.
DeviceFacts device_facts(const std::string& port, const std::vector<PortRecord>& listed);

class DeviceRecorder {
  public:
    using Lister = std::function<std::vector<PortRecord>()>;

    // file may be null: then nothing is listed or recorded.
    DeviceRecorder(RecordFile* file, const Options& options, std::string version, Lister list);

    // The facts of the device on port, looked up while it is there.
    DeviceFacts facts(const std::string& port) const;
    // Appends the device's row, ended now; callable from any thread.
    void record(const DeviceFacts& facts, const PortResult& result) const;

    // Where the record stands (cli/record_file.h); all zero without one.
    RecordState state() const;
    // Tries the rows the file has not taken yet again now.
    void retry() const;

    // Waits for the rows to be written; what kept the record from being whole, or "".
    std::string finish();

  private:
    RecordFile* const file_;
    DeviceRecord base_;  // what every row of the run shares
    const Lister list_;
    mutable std::mutex mutex_;
    mutable std::string failure_;  // a row that could not be made
};

}  // namespace brindle::cli
