/*
 * Relays one TCP connection on a thread of its own, built around poll(). The constructor has the
 * listening socket and the wake pipe ready before that thread starts. half_close() and the
 * destructor talk to it in the same way: they set an atomic flag, then write a byte to the pipe,
 * and the relay wakes, empties the pipe and looks at the flags again. After the half-close both
 * sides are still read, but nothing is passed on.
 */
#include "testing/half_closing_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace brindle::testing {
namespace {

// The error number is a parameter because a close() between the failure and this call could
// overwrite errno.
[[noreturn]] void fail(const std::string& what, int error_number) {
    throw std::runtime_error("half-closing server: " + what + ": " + std::strerror(error_number));
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Writes all of data; false once the peer has gone.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and by default
        // end the whole test program.
        const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        // send() may take less than it was given: of 4096 bytes it may take 1000, and the next
        // pass offers the other 3096.
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

HalfClosingServer::HalfClosingServer(std::uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        fail("socket", errno);
    }
    // Port 0 lets the kernel choose a free port; getsockname() below writes the chosen one back
    // into address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int pipe_fds[2];
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error_number = errno;
        ::close(listener_);
        fail("listen", error_number);
    }
    port_ = ntohs(address.sin_port);
    wake_read_ = pipe_fds[0];
    wake_write_ = pipe_fds[1];
    relay_ = std::thread([this] { relay(); });
}

HalfClosingServer::~HalfClosingServer() {
    // The flag goes before the byte: a relay that woke first would empty the pipe, find nothing
    // changed and sleep again.
    ending_ = true;
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_write_, &wake, 1);
    relay_.join();
    for (const int fd : {listener_, wake_read_, wake_write_}) {
        ::close(fd);
    }
}

void HalfClosingServer::half_close() {
    half_closed_ = true;
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_write_, &wake, 1);
}

void HalfClosingServer::relay() {
    pollfd accepting[2] = {{listener_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    while (!ending_) {
        if (::poll(accepting, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (accepting[0].revents != 0) {
            break;
        }
        // The pipe is non-blocking, so this ends once it is empty. A byte left behind would make
        // every later poll() return at once.
        char drained[16];
        while (::read(wake_read_, drained, sizeof drained) > 0) {
        }
    }
    if (ending_) {
        return;
    }
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(target_);
    if (client < 0 || server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        for (const int fd : {client, server}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return;
    }
    bool shut = false;
    std::vector<char> buffer(4096);
    while (!ending_) {
        // A half-close asked for before the client connected waits in the flag and takes effect on
        // the first pass. shut keeps the shutdown to a single call.
        if (half_closed_ && !shut) {
            ::shutdown(client, SHUT_WR);
            shut = true;
        }
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[2].revents != 0) {
            char drained[16];
            while (::read(wake_read_, drained, sizeof drained) > 0) {
            }
        }
        // Any event counts, hang-ups and errors included; recv() then returns 0 or less and the
        // relay ends.
        if (fds[0].revents != 0) {
            const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                break;  // the client has gone
            }
            if (shut) {
                read_after_ += static_cast<std::uint64_t>(got);
            } else if (!send_all(server, buffer.data(), static_cast<std::size_t>(got))) {
                break;
            }
        }
        if (fds[1].revents != 0) {
            const ssize_t got = ::recv(server, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                break;
            }
            // Once shut, the server's bytes are read and dropped, so that they do not pile up and
            // keep poll() awake.
            if (!shut && !send_all(client, buffer.data(), static_cast<std::size_t>(got))) {
                break;
            }
        }
    }
    ::close(client);
    ::close(server);
}

}  // namespace brindle::testing
