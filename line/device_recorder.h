// The record's rows as a run makes them: what the run was asked for, what the system says of each
// device, and how its operation ended. The command line's --record and the station window both
// keep their record through it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "line/device_record.h"
#include "line/run_words.h"
#include "operation/operation_kind.h"
#include "port/port_choice.h"

namespace brindle {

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

// What every row of a run shares: the operation asked for and who asked.
struct RecordedRun {
    OperationKind operation = OperationKind::flash;
    std::string firmware;  // as given; "" for a factory reset
    int rate = 0;
    std::string operator_name;
    std::string work_order;
};

// What the words ask of every row.
RecordedRun recorded_run(const RunWords& words);

class DeviceRecorder {
  public:
    using Lister = std::function<std::vector<PortRecord>()>;

    // file may be null: then nothing is listed or recorded.
    DeviceRecorder(RecordFile* file, const RecordedRun& run, std::string version, Lister list);

    // The facts of the device on port, looked up while it is there.
    DeviceFacts facts(const std::string& port) const;
    // Appends the device's row, ended now; callable from any thread.
    void record(const DeviceFacts& facts, const PortResult& result) const;

    // Where the record stands (line/record_file.h); all zero without one.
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

}  // namespace brindle
