#include "engine/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace brindle {
namespace {

// Small enough that a stop is seen at once, large enough that a whole image takes few reads.
constexpr std::size_t kChunk = 64 * 1024;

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

FileRead unreadable(int error) {
    FileRead read;
    read.end = FileRead::End::Unreadable;
    read.error = error;
    return read;
}

FileRead not_regular(FileKind kind) {
    FileRead read;
    read.end = FileRead::End::NotRegular;
    read.kind = kind;
    return read;
}

FileRead too_large(std::optional<std::uint64_t> claimed) {
    FileRead read;
    read.end = FileRead::End::TooLarge;
    read.claimed = claimed;
    return read;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

const char* describe(FileKind kind) {
    switch (kind) {
        case FileKind::Regular:
            return "a regular file";
        case FileKind::Folder:
            return "a folder";
        case FileKind::Fifo:
            return "a FIFO";
        case FileKind::CharacterDevice:
            return "a character device";
        case FileKind::BlockDevice:
            return "a block device";
        case FileKind::Socket:
            return "a socket";
        case FileKind::Other:
            break;
    }
    return "an unknown kind of file";
}

bool PathStatus::missing() const {
    return error == ENOENT || error == ENOTDIR;
}

std::string PathStatus::reason() const {
    return std::generic_category().message(error);
}

PathStatus examine_path(const std::string& path) {
    PathStatus status;
    struct stat info {};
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
    if (!status.readable()) {
        return unreadable(status.error);
    }
    if (status.kind != FileKind::Regular) {
        return not_regular(status.kind);
    }
    if (status.size > limit) {
        return too_large(status.size);
    }
    // The path may name something else by now: open without waiting and without taking a
    // terminal, and look again at what was opened.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return unreadable(errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return unreadable(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return not_regular(kind_of(info.st_mode));
    }

    FileRead read;
    std::vector<std::uint8_t>& bytes = read.bytes;
    bytes.reserve(std::min(static_cast<std::size_t>(info.st_size), limit) + 1);
    for (;;) {
        if (stop.stop_requested()) {
            read.end = FileRead::End::Stopped;
            read.bytes.clear();
            return read;
        }
        const std::size_t have = bytes.size();
        if (have > limit) {
            return too_large(std::nullopt);
        }
        const std::size_t want = std::min(kChunk, limit + 1 - have);
        if (bytes.capacity() < have + want) {
            // Grows as a vector would, but never past the one byte that proves the file too large.
            bytes.reserve(std::min(std::max(2 * bytes.capacity(), have + want), limit + 1));
        }
        bytes.resize(have + want);
        const ssize_t got = ::read(file.get(), bytes.data() + have, want);
        if (got < 0) {
            const int error = errno;
            bytes.resize(have);
            if (error == EINTR) {
                continue;
            }
            return unreadable(error);
        }
        bytes.resize(have + static_cast<std::size_t>(got));
        if (got == 0) {
            return read;
        }
    }
}

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace brindle
