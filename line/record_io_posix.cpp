/*
 * Wraps the system calls that appending one row makes on an open descriptor: lock, look at the
 * end, write, cut back after a short write, unlock, close. No state is kept here, since the lock
 * and the file belong to the descriptor the caller passes. Where a call reports a failure, its
 * text is taken from errno straight away, before another call can change it.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line/record_io.h"

namespace brindle {

std::string lock_file(int fd) {
    // flock, not fcntl's locks: those of one process do not exclude each other, and any close of
    // the file by the process drops them.
    while (::flock(fd, LOCK_EX) != 0) {
        // A signal that interrupts the wait is no refusal, so the lock is asked for again.
        if (errno != EINTR) {
            return std::strerror(errno);
        }
    }
    return "";
}

void unlock_file(int fd) {
    ::flock(fd, LOCK_UN);
}

std::optional<FileEnd> file_end(int fd, std::string& error) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    FileEnd end;
    end.regular = S_ISREG(status.st_mode);
    // Neither a device nor an empty file has a last byte to read; the default '\n' stands, so no
    // line end seems to be missing.
    if (!end.regular || status.st_size == 0) {
        return end;
    }
    end.size = status.st_size;
    // A file of 120 bytes has its last one at offset 119.
    if (::pread(fd, &end.last, 1, status.st_size - 1) != 1) {
        error = errno != 0 ? std::strerror(errno) : "its last byte could not be read";
        return std::nullopt;
    }
    return end;
}

std::string file_start(int fd, std::size_t size) {
    std::string text(size, '\0');
    const ssize_t got = ::pread(fd, text.data(), size, 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

long write_once(int fd, std::string_view data, std::string& error) {
    for (;;) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        // A short count goes back as it is: append_row decides what to do about the rest.
        if (written >= 0) {
            return static_cast<long>(written);
        }
        if (errno != EINTR) {
            error = std::strerror(errno);
            return -1;
        }
    }
}

std::string cut_back(int fd, std::int64_t size) {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            return std::strerror(errno);
        }
    }
    return "";
}

void close_file(int fd) {
    ::close(fd);
}

void ignore_file_size_signal() {
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace brindle
