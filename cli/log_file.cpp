#include "cli/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/console_output.h"

namespace brindle::cli {
namespace {

int open_for_appending(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open the log file " + path);
    }
    return fd;
}

}  // namespace

LogFile::LogFile(const std::string& path) : path_(path), fd_(open_for_appending(path)) {}

LogFile::~LogFile() {
    ::close(fd_);
}

void LogFile::append(const std::string& port, const std::string& time_of_day,
                     const std::string& message) {
    write_line(log_line(time_of_day, port.empty() ? message : port + ": " + message));
}

void LogFile::note(const std::string& text) {
    write_line(text);
}

void LogFile::write_line(const std::string& line) {
    const std::string whole = line + "\n";
    std::lock_guard lock(mutex_);
    if (!error_.empty()) {
        return;  // a file that failed once is not written in pieces
    }
    // One write a line: with O_APPEND the system never mixes it with another writer's.
    ssize_t written = 0;
    do {
        written = ::write(fd_, whole.data(), whole.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        error_ = "cannot write to the log file " + path_ + ": " + std::strerror(errno);
    } else if (static_cast<std::size_t>(written) != whole.size()) {
        error_ = "cannot write to the log file " + path_ + ": the disk took only part of a line";
    }
}

std::string LogFile::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace brindle::cli
