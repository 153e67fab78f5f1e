// --log-file: the whole time-stamped log of every port, as the window shows it, appended to one
// file with the port named on each line. Lines of several ports, and of other runs appending to
// the same file, stay whole: each goes out in one write to a file opened for appending.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace brindle::cli {

class LogFile {
  public:
    // Opens path for appending, creating it if need be; raises std::system_error when it cannot.
    explicit LogFile(const std::string& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // "[12:34:56] /dev/ttyUSB0: message". Callable from any thread.
    void append(const std::string& port, const std::string& time_of_day,
                const std::string& message);
    // A line of its own, such as the head of a run.
    void note(const std::string& text);

    // The first write that failed, with the system's reason; "" while none has.
    std::string error() const;

  private:
    void write_line(const std::string& line);

    const std::string path_;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    mutable std::mutex mutex_;
    std::string error_;
};

}  // namespace brindle::cli
