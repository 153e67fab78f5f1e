// --log-file: the whole time-stamped log of every port, as the window shows it, appended to one
// file with the port named on each line. Lines of several ports, and of other runs appending to
// the same file, stay whole: they go out in whole lines to a file opened for appending, by a
// writer of its own, so that a slow disk never holds an operation.
#pragma once

#include <string>

#include "cli/output/output_stream.h"
#include "line/appended_file.h"

namespace brindle::cli {

class LogFile {
  public:
    // Opens path for appending, creating it if need be, without waiting for a reader. Raises
    // LogFileRefused when it cannot be opened, when it is firmware itself (the same file under
    // any name), or when it is not a regular file or a device that is not a terminal (/dev/null):
    // a FIFO, a socket or a terminal could hold the run, or mix the log into a line.
    LogFile(const std::string& path, const std::string& firmware);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // "[12:34:56] /dev/ttyUSB0: message", control characters shown escaped (visible_text).
    // Callable from any thread; never waits.
    void append(const std::string& port, const std::string& time_of_day,
                const std::string& message);
    // A line of its own, such as the head of a run.
    void note(const std::string& text);

    // Waits until every line is written or the file takes nothing for a while.
    void finish();
    // What kept the log from being whole, with the system's reason; "" while nothing has.
    std::string error() const;

  private:
    const std::string path_;
    OutputStream stream_;
    bool finished_ = true;  // finish found every line written
};

}  // namespace brindle::cli
