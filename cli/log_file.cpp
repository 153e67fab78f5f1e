#include "cli/log_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/console_output.h"

namespace brindle::cli {
namespace {

// Longer than any line: a line leaves the buffer in the one write of its flush.
constexpr std::size_t kLineBuffer = 64 * 1024;

std::FILE* open_for_appending(const std::string& path) {
    // "a" opens for appending on every system (O_APPEND on POSIX).
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot open the log file " + path);
    }
    std::setvbuf(file, nullptr, _IOFBF, kLineBuffer);
    return file;
}

}  // namespace

LogFile::LogFile(const std::string& path)
    : path_(path), file_(open_for_appending(path), std::fclose) {}

LogFile::~LogFile() = default;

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
    // One write a line: with appending the system never mixes it with another writer's.
    if (std::fwrite(whole.data(), 1, whole.size(), file_.get()) != whole.size() ||
        std::fflush(file_.get()) != 0) {
        error_ = "cannot write to the log file " + path_ + ": " + std::strerror(errno);
    }
}

std::string LogFile::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace brindle::cli
