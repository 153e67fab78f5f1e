// The firmware file on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/file_bytes.h"
#include "base/file_bytes_system.h"
#include "base/file_kind_posix.h"
#include "base/unique_fd.h"

namespace brindle {

// The file types in a mode exclude one another, so the order of these tests does not matter; a
// type without a test becomes Other.
FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::Folder;
    }
    if (S_ISFIFO(mode)) {
        return FileKind::Fifo;
    }
    if (S_ISCHR(mode)) {
        return FileKind::CharacterDevice;
    }
    if (S_ISBLK(mode)) {
        return FileKind::BlockDevice;
    }
    if (S_ISSOCK(mode)) {
        return FileKind::Socket;
    }
    return FileKind::Other;
}

bool PathStatus::missing() const {
    // ENOTDIR means that a part of the path before the last is not a folder, as in "app.bin/x", so
    // nothing can lie there either.
    return error == ENOENT || error == ENOTDIR;
}

std::string error_text(int error) {
    return std::generic_category().message(error);
}

PathStatus examine_path(const std::string& path) {
    PathStatus status;
    struct stat info {};
    // stat() follows symbolic links: a link to a regular file counts as regular, and one whose
    // target is gone gives ENOENT.
    if (::stat(path.c_str(), &info) != 0) {
        status.error = errno;
        return status;
    }
    status.kind = kind_of(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    return status;
}

FileRead read_bounded_file(const std::string& path, std::size_t limit, std::stop_token stop) {
    const PathStatus status = examine_path(path);
    if (auto refused = refusal_before_open(status, limit)) {
        return std::move(*refused);
    }
    // The path may name something else by now: open without waiting and without taking a
    // terminal, and look again at what was opened.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return unreadable(errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        // errno is copied into the result before the descriptor's owner closes it, which could
        // change errno.
        return unreadable(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return not_regular(kind_of(info.st_mode));
    }
    // The opened file's size is not held against limit again, because read_up_to() stops at limit
    // + 1 bytes whatever the size says.
    return read_up_to(limit, static_cast<std::uint64_t>(info.st_size), stop,
                      [&](std::uint8_t* into, std::size_t want, int& error) -> std::ptrdiff_t {
                          for (;;) {
                              const ssize_t got = ::read(file.get(), into, want);
                              // A signal can interrupt read() before any byte has arrived; that is
                              // no failure of the file, so the call is repeated.
                              if (got >= 0 || errno != EINTR) {
                                  error = errno;
                                  return got;
                              }
                          }
                      });
}

}  // namespace brindle
