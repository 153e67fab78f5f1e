#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/file_kind_posix.h"
#include "line/appended_file.h"

namespace brindle {
namespace {

// What a file that is no place for a log is; "" for one that is.
std::string unfit_kind(const struct stat& status, int fd) {
    const FileKind kind = kind_of(status.st_mode);
    if (kind == FileKind::Regular) {
        return "";
    }
    if (kind == FileKind::CharacterDevice) {
        // A terminal is a person's screen or a device's line; /dev/null and the like take lines.
        const bool terminal = fd >= 0 ? ::isatty(fd) == 1 : false;
        return terminal ? "a terminal" : "";
    }
    return describe(kind);
}

[[noreturn]] void refuse(const std::string& role, const std::string& path, const std::string& why) {
    throw LogFileRefused("cannot use the " + role + " " + path + ": " + why);
}

}  // namespace

int open_log_file(const std::string& path, const std::string& firmware, const std::string& role,
                  FileAccess access) {
    // A FIFO with no reader would hold the open, and one with a reader the run: refused unopened.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 &&
        (S_ISFIFO(before.st_mode) || S_ISSOCK(before.st_mode))) {
        refuse(role, path, "it is " + unfit_kind(before, -1) + ", not a regular file");
    }
    const int fd = ::open(path.c_str(),
                          (access == FileAccess::append ? O_WRONLY : O_RDWR) | O_APPEND | O_CREAT |
                              O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0666);
    if (fd < 0) {
        refuse(role, path, std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error_number = errno;
        ::close(fd);
        refuse(role, path, std::strerror(error_number));
    }
    if (const std::string kind = unfit_kind(status, fd); !kind.empty()) {
        ::close(fd);
        refuse(role, path, "it is " + kind + ", not a regular file");
    }
    // Two open files on one regular file write over each other's lines at their own offsets:
    // the log would corrupt the JSON lines or the log on standard output or error, and they it.
    for (const auto& [standard, name] : {std::pair{STDOUT_FILENO, "standard output"},
                                         std::pair{STDERR_FILENO, "standard error"}}) {
        struct stat own {};
        if (S_ISREG(status.st_mode) && ::fstat(standard, &own) == 0 &&
            own.st_dev == status.st_dev && own.st_ino == status.st_ino) {
            ::close(fd);
            refuse(role, path, std::string("it is the file ") + name + " is written to");
        }
    }
    // The log appended to the image would be flashed with it, and the file changed.
    struct stat image {};
    if (!firmware.empty() && ::stat(firmware.c_str(), &image) == 0 &&
        image.st_dev == status.st_dev && image.st_ino == status.st_ino) {
        ::close(fd);
        refuse(role, path, "it is the firmware file " + firmware);
    }
    // Writes wait as for any file: its own writer takes the wait.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool same_regular_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool file_is_empty(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_size == 0;
}

}  // namespace brindle
