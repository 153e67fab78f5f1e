// Opening a file that a run appends to, the log file or the record: refused where it could hold
// the run or spoil another file (a FIFO, a terminal, the firmware file, the file standard output
// goes to), on each system.
#pragma once

#include <stdexcept>
#include <string>

namespace brindle {

// A path that cannot be the log file; what() says why.
class LogFileRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a file is opened: for appending, or for reading too (to see how it begins and ends).
enum class FileAccess { append, read_and_append };

// The descriptor of path opened for appending, as LogFile describes; raises LogFileRefused, whose
// text calls the file by its role ("record file").
int open_log_file(const std::string& path, const std::string& firmware,
                  const std::string& role = "log file", FileAccess access = FileAccess::append);
// Whether a and b are one regular file, under any names (a link, a hard link).
bool same_regular_file(const std::string& a, const std::string& b);
// Whether the file open on fd holds nothing yet.
bool file_is_empty(int fd);

}  // namespace brindle
