// BSD sockets implementation of TcpConnection (Linux and macOS).
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "base/text_format.h"
#include "base/unique_fd.h"
#include "port/common/port_error.h"
#include "port/server/host_addresses.h"
#include "port/server/tcp_connection.h"

namespace brindle {
namespace {

using Clock = std::chrono::steady_clock;

// A stop request is seen within this long while connecting.
constexpr std::chrono::milliseconds kStopLook{50};

// One text for receive() and send(), so that the same event reads the same whichever thread meets
// it first.
constexpr const char* kServerClosed = "the server closed the connection";

std::string system_text(int error_number) {
    return std::strerror(error_number);
}

// Rounds up, so that 0.3 ms left gives 1 and not 0: callers take 0 to mean that the deadline has
// passed. A negative remainder becomes 0, because poll() would wait without limit on a negative
// time-out.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Frames go out as they are written, and a server that is gone is noticed: unacknowledged data
// or an idle connection whose probes go unanswered fail within about dead_peer. Best effort
// beyond TCP_NODELAY: not every system has every option.
void tune(int fd, std::chrono::milliseconds dead_peer) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef __linux__
    // These options count in whole seconds and must be at least 1. With dead_peer at 10 s, idle is
    // 5 and interval is (10 - 5) / 3 = 1, so a silent peer is given up after about 5 + 3 * 1 = 8
    // s.
    const int seconds = std::max(1, static_cast<int>(dead_peer.count() / 1000));
    const int idle = std::max(1, seconds / 2);
    const int probes = 3;
    const int interval = std::max(1, (seconds - idle) / probes);
    // Unlike the keep-alive options, this one is in milliseconds. It bounds how long sent data may
    // stay unacknowledged.
    const unsigned user_timeout = static_cast<unsigned>(dead_peer.count());
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout);
#else
    // Without these options the probes keep the system's own timing.
    static_cast<void>(dead_peer);
#endif
}

}  // namespace

// Owns the socket and both ends of the wake pipe. connect() fills every field before any other
// thread can see the object, and open then goes from true to false once, in close().
struct TcpConnection::Impl {
    int fd = -1;
    int wake_read = -1;  // a pipe that close() writes to, so that waiting threads return
    int wake_write = -1;
    std::atomic<bool> open{false};
    // Shared by every use of fd; close() takes it exclusively, so fd is never closed under a user.
    std::shared_mutex fd_mutex;

    // close() leaves fd at -1, so the socket is not closed twice. The pipe is closed only here, so
    // it outlasts every wait and the write in close().
    ~Impl() {
        for (int descriptor : {fd, wake_read, wake_write}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }

    void require_open() const {
        if (!open.load()) {
            throw SerialError("the connection is closed", 0);
        }
    }

    // The server's end of the connection has been closed: nothing is left to read before it.
    bool closed_by_peer() const {
        // MSG_PEEK leaves a waiting byte in place for the reader. Only a result of 0 means an
        // orderly end; waiting data gives 1, and an error or an empty buffer gives -1.
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // Waits for events on fd; false on time-out or when close() was called meanwhile.
    bool wait_for(short events, int timeout_ms) {
        pollfd fds[2] = {{fd, events, 0}, {wake_read, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, timeout_ms);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0) {
                throw SerialError(system_text(errno), errno);
            }
            // The wake byte is never read out of the pipe, so one write wakes both a receiver and
            // a sender, and a wait begun later returns at once too. Closing is looked at before
            // ready, so it wins over data that arrived together with it.
            if (fds[1].revents != 0 || !open.load()) {
                return false;
            }
            // An error or a hang-up shows in the next receive or send, which says why.
            return ready > 0;
        }
    }
};

TcpConnection::TcpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TcpConnection::~TcpConnection() {
    close();
}

std::unique_ptr<TcpConnection> TcpConnection::connect(const std::string& host, std::uint16_t port,
                                                      const TcpSettings& settings,
                                                      std::stop_token stop) {
    // One deadline for the whole call: time spent resolving the name and on earlier addresses is
    // taken from what later addresses get.
    const auto deadline = Clock::now() + settings.connect_timeout;
    AddressList addresses;
    const std::string service = std::to_string(port);
    if (const int code = resolve(host, service.c_str(), addresses); code != 0) {
        // For EAI_SYSTEM the cause is in errno; other resolver codes are not errno values, so they
        // give their text and the number 0.
        const int error_number = code == EAI_SYSTEM ? errno : 0;
        throw SerialError("cannot resolve " + host + ": " +
                              (code == EAI_SYSTEM ? system_text(errno) : ::gai_strerror(code)),
                          error_number);
    }
    // Holds the reason of the latest address that failed, which is raised when no address is left.
    std::string failure;
    int failure_number = 0;
    for (const addrinfo* address = addresses.first; address != nullptr;
         address = address->ai_next) {
        const std::string where = endpoint(*address, port);
        // Non-blocking, so that connect() returns at once and the loop below can watch for a stop
        // request. UniqueFd closes the socket on each continue or throw before release().
        UniqueFd fd(::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             address->ai_protocol));
        if (fd.get() < 0) {
            failure_number = errno;
            failure = "cannot connect to " + where + ": " + system_text(errno);
            continue;
        }
        int result = ::connect(fd.get(), address->ai_addr, address->ai_addrlen);
        if (result != 0 && errno != EINPROGRESS) {
            failure_number = errno;
            failure = "cannot connect to " + where + ": " + system_text(errno);
            continue;
        }
        // Skipped when connect() succeeded at once. A stop request or the deadline raises and ends
        // the whole call, while a refusal only breaks out to try the next address.
        while (result != 0) {
            if (stop.stop_requested()) {
                throw SerialError("the connection was given up", ECANCELED);
            }
            const int left = remaining_ms(deadline);
            if (left == 0) {
                throw SerialError("cannot connect to " + where + " within " +
                                      limit_text(settings.connect_timeout) + ": " +
                                      system_text(ETIMEDOUT),
                                  ETIMEDOUT);
            }
            pollfd writable{fd.get(), POLLOUT, 0};
            // Waits in slices of at most kStopLook: with 120 ms left, 50, 50 and then about 20,
            // looking at stop and the deadline before each.
            const int ready =
                ::poll(&writable, 1, std::min(left, static_cast<int>(kStopLook.count())));
            if (ready < 0 && errno != EINTR) {
                throw SerialError("cannot connect to " + where + ": " + system_text(errno), errno);
            }
            if (ready > 0) {
                // A socket becomes ready when the attempt has ended either way; SO_ERROR tells
                // success (0) from failure.
                int error_number = 0;
                socklen_t length = sizeof error_number;
                ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error_number, &length);
                result = error_number == 0 ? 0 : -1;
                if (error_number != 0) {
                    failure_number = error_number;
                    failure = "cannot connect to " + where + ": " + system_text(error_number);
                    break;
                }
            }
        }
        if (result != 0) {
            continue;
        }
        tune(fd.get(), settings.dead_peer);
        int pipe_fds[2];
        // Non-blocking, so that the write in close() can't hang.
        if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw SerialError("cannot connect to " + where + ": " + system_text(errno), errno);
        }
        auto impl = std::make_unique<Impl>();
        // The socket leaves UniqueFd only once the pipe and the Impl exist, so a failure before
        // this still closes it.
        impl->fd = fd.release();
        impl->wake_read = pipe_fds[0];
        impl->wake_write = pipe_fds[1];
        impl->open = true;
        return std::make_unique<TcpConnection>(std::move(impl));
    }
    throw SerialError(failure.empty() ? "cannot resolve " + host + ": no address" : failure,
                      failure_number);
}

bool TcpConnection::is_open() const {
    return impl_->open.load();
}

std::vector<std::uint8_t> TcpConnection::receive(std::chrono::milliseconds timeout) {
    // Held during the wait as well. Being shared, it lets a send run at the same time, but it
    // holds back the closing of fd until this call returns.
    std::shared_lock lock(impl_->fd_mutex);
    impl_->require_open();
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> data(4096);
    for (;;) {
        // Reads before waiting, so bytes already here are returned even with a timeout of 0. After
        // a successful wait the loop comes back here, where recv() yields either the data or the
        // error. At most 4096 bytes are taken; the rest stays in the socket for the next call.
        const ssize_t got = ::recv(impl_->fd, data.data(), data.size(), MSG_DONTWAIT);
        if (got > 0) {
            data.resize(static_cast<std::size_t>(got));
            return data;
        }
        if (got == 0) {
            throw SerialError(kServerClosed, 0);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throw SerialError(system_text(errno), errno);
        }
        if (!impl_->wait_for(POLLIN, remaining_ms(deadline))) {
            // Empty both when the time passed and when close() woke the wait; after a close the
            // next call raises in require_open().
            return {};
        }
    }
}

void TcpConnection::send(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) {
    std::shared_lock lock(impl_->fd_mutex);
    impl_->require_open();
    const auto deadline = Clock::now() + timeout;
    std::size_t sent = 0;
    // send() may take only part of the data, so each round goes on from sent. Empty data sends
    // nothing and returns.
    while (sent < data.size()) {
        // A server gone must fail this send, not end the program with SIGPIPE.
        const ssize_t put =
            ::send(impl_->fd, data.data() + sent, data.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // Saved first, because the recv() in closed_by_peer() may overwrite errno.
            const int error_number = errno;
            // A server that closed its end answers the next write with a reset: the closing is
            // the cause, whether or not the reader has seen it yet.
            if ((error_number == EPIPE || error_number == ECONNRESET) && impl_->closed_by_peer()) {
                throw SerialError(kServerClosed, 0);
            }
            throw SerialError(system_text(error_number), error_number);
        }
        if (remaining_ms(deadline) == 0 || !impl_->wait_for(POLLOUT, remaining_ms(deadline))) {
            // wait_for() is also false after close(), so that case is told apart here and does not
            // get reported as a time-out. In a real time-out the text tells how far it got, such
            // as "timed out after 3 of 10 bytes".
            impl_->require_open();
            throw SerialError("timed out after " + std::to_string(sent) + " of " +
                                  std::to_string(data.size()) + " bytes",
                              ETIMEDOUT);
        }
    }
}

void TcpConnection::close() {
    // The exchange lets exactly one caller go on, so fd is closed once even when two threads call
    // close() together.
    if (!impl_ || !impl_->open.exchange(false)) {
        return;
    }
    const char wake = 1;
    // The order matters: open is cleared, waiting threads are woken, and only then is the
    // exclusive lock taken. Without the wake, the lock would have to wait until their time-outs
    // ran out. The result can be ignored because the empty pipe has room for this one byte.
    [[maybe_unused]] const auto ignored = ::write(impl_->wake_write, &wake, 1);
    std::unique_lock lock(impl_->fd_mutex);
    ::close(impl_->fd);
    impl_->fd = -1;
}

}  // namespace brindle
