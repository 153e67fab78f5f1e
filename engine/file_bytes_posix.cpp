// Reading the firmware file on POSIX systems.
#include "engine/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brindle {
namespace {

[[noreturn]] void fail(int error_number) {
    throw std::system_error(error_number, std::generic_category());
}

}  // namespace

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(errno);
    }
    // Closes the descriptor on every way out, exceptions included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail(errno);
    }
    // Opening a directory read-only succeeds on POSIX, so it is caught here, before the first
    // read.
    if (S_ISDIR(info.st_mode)) {
        fail(EISDIR);
    }
    std::vector<std::uint8_t> bytes;
    // The size only spares reallocations: the loop reads to the end, so a file that grows
    // meanwhile or reports size 0 still comes back whole.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal arrived before any byte was read; the read is simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail(errno);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

}  // namespace brindle
