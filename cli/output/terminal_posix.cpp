/*
 * Implements the terminal and descriptor helpers with POSIX calls and keeps no state; only
 * ignoring SIGPIPE and filling the closed standard descriptors change the whole process.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/output/terminal.h"

namespace brindle::cli {

bool colour_terminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

int file_descriptor(std::FILE* stream) {
    return ::fileno(stream);
}

std::size_t terminal_columns(int fd) {
    winsize size{};
    // The call fails on a file or a pipe, which have no width.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
}

void ignore_broken_pipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

void take_standard_descriptors() {
    // In this order, so that each open takes the lowest free descriptor: the one being filled.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            ::open("/dev/null", O_RDONLY | O_NOCTTY);
        }
    }
}

long write_some(int fd, const char* data, std::size_t size, int& error_number) {
    for (;;) {
        const ssize_t put = ::write(fd, data, size);
        if (put > 0) {
            return static_cast<long>(put);
        }
        if (put == 0) {
            // write sets no errno when it returns 0, so EIO gives the caller a reason; a size of 0
            // would end here too.
            error_number = EIO;
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        // A descriptor inherited in non-blocking mode: wait until it takes bytes again.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // There is no time limit: the calling thread stays here until bytes are taken. A
            // hang-up or an error also ends the poll, and the next write then reports it.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        error_number = errno;
        return -1;
    }
}

std::string system_error_text(int error_number) {
    return std::strerror(error_number);
}

void close_descriptor(int fd) {
    ::close(fd);
}

}  // namespace brindle::cli
