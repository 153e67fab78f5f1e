// --record: one row for every device as its operation ends, appended to a file that outlives the
// run: CSV with a header row (written when the file is new or empty), or JSON lines when the name
// ends in ".jsonl". Rows go out whole, each at once, by a writer of their own as the log file's
// lines do, so that a slow disk never holds an operation.
#pragma once

#include <string>

#include "cli/output_stream.h"
#include "cli/records.h"

namespace brindle::cli {

class RecordFile {
  public:
    // Opens path as a log file is opened (cli/log_file.h), refused as it would be; raises
    // LogFileRefused.
    RecordFile(const std::string& path, const std::string& firmware);
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Callable from any thread; never waits.
    void append(const DeviceRecord& record);

    // Waits until every row is written or the file takes nothing for a while.
    void finish();
    // What kept the record from being whole, with the system's reason; "" while nothing has.
    std::string error() const;

  private:
    RecordFile(const std::string& path, int fd);

    const std::string path_;
    const bool json_lines_;
    OutputStream stream_;
    bool finished_ = true;  // finish found every row written
};

}  // namespace brindle::cli
