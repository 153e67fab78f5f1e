// --record: one row for every device as its operation ends, appended to a file that outlives the
// run: CSV with a header row (written when the file is new or empty), or JSON lines when the name
// ends in ".jsonl". Each row goes out whole or not at all (line/row_append.h), by a writer of its
// own, so that a disk never holds an operation. A row the file does not take waits, in order with
// those after it, and goes out as soon as the file takes it again: rows are never dropped while the
// run lasts, and the failure is said at once (state()).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "line/device_record.h"

namespace brindle {

// Where the record stands.
struct RecordState {
    std::size_t written = 0;  // rows written whole in this run
    std::size_t pending = 0;  // rows waiting for the file to take them
    // Why the record cannot be written now, with the system's reason; "" while it can.
    std::string failure;
    // Torn last rows (cut short by a crash) found at the file's end and closed with a line end.
    std::size_t torn = 0;
};

class RecordFile {
  public:
    // Refused, raising LogFileRefused, where a log file would be (line/appended_file.h), when it is
    // the log file log_file ("" for none) under any name, and when it is a CSV record whose header
    // names other columns than csv_header(). The file is created if need be.
    RecordFile(const std::string& path, const std::string& firmware,
               const std::string& log_file = "");
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Callable from any thread; never waits.
    void append(const DeviceRecord& record);

    RecordState state() const;
    // Tries the waiting rows again now; the writer also tries again by itself every second.
    void retry();

    // Waits until every row is written, or the file has taken none for a while.
    void finish();
    // What kept the record from being whole, with the system's reason; "" while nothing has.
    std::string error() const;

  private:
    struct Shared;
    void stop();

    std::shared_ptr<Shared> shared_;
    std::thread writer_;
};

}  // namespace brindle
