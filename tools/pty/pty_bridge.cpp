// brindle-pty-bridge: two pseudo-terminals joined back to back, a null-modem cable for testing a
// port layer against itself (the Windows one from across Wine). Prints the two port paths, one a
// line, then copies bytes both ways until SIGINT or SIGTERM. A blocked write stalls the copying, so
// a side that stops reading fills the buffers and the other side's writes block, as on a line.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "devsim/pty_pair.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_signal(int) {
    stop_requested = 1;
}

// Writes all of data; false when the far side has gone.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0 && stop_requested == 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main() {
    try {
        struct sigaction action {};
        action.sa_handler = on_signal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);

        brindle::PtyPair first;
        brindle::PtyPair second;
        std::cout << first.slave_path() << '\n' << second.slave_path() << std::endl;

        pollfd fds[2] = {{first.master_fd(), POLLIN, 0}, {second.master_fd(), POLLIN, 0}};
        while (stop_requested == 0) {
            if (::poll(fds, 2, 200) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            }
            for (int side = 0; side < 2; ++side) {
                if ((fds[side].revents & POLLIN) == 0) {
                    continue;
                }
                std::uint8_t chunk[4096];
                const ssize_t got = ::read(fds[side].fd, chunk, sizeof chunk);
                if (got > 0 && !write_all(fds[1 - side].fd, chunk, static_cast<std::size_t>(got))) {
                    throw std::runtime_error("a side of the bridge has gone");
                }
            }
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "brindle-pty-bridge: " << error.what() << '\n';
        return 1;
    }
}
