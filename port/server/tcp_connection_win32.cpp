// Winsock implementation of TcpConnection: a socket for overlapped I/O, every wait of which also
// wakes when close() signals, as the COM port's does.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "base/text_format.h"
#include "base/unique_handle_win32.h"
#include "base/win32_text.h"
#include "port/common/port_error.h"
#include "port/server/host_addresses.h"
#include "port/server/tcp_connection.h"
#include "port/server/winsock_start.h"

namespace brindle {
namespace {

using Clock = std::chrono::steady_clock;

// A stop request is seen within this long while connecting.
constexpr std::chrono::milliseconds kStopLook{50};

[[noreturn]] void fail(const std::string& what, int code) {
    throw SerialError(what + system_text(static_cast<unsigned long>(code)), code);
}

// Rounds up, so that a part of a millisecond still counts as time left. A negative remainder
// becomes 0, since as an unsigned DWORD it would turn into a very long wait.
DWORD remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<DWORD>(left.count());
}

// Negative durations become 0: -1 converted to DWORD would be INFINITE.
DWORD milliseconds_of(std::chrono::milliseconds duration) {
    return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(duration.count(), 0));
}

// Owns a socket during one connection attempt, so that each continue or throw closes it. Sockets
// need closesocket(), not the CloseHandle() used for events.
class UniqueSocket {
  public:
    explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
    ~UniqueSocket() {
        if (socket_ != INVALID_SOCKET) {
            ::closesocket(socket_);
        }
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    SOCKET get() const { return socket_; }
    // Leaves INVALID_SOCKET behind, so the destructor no longer closes what the caller now owns.
    SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }

  private:
    SOCKET socket_;
};

// Frames go out as they are written, and a server that is gone is noticed: unacknowledged data
// or an idle connection whose probes go unanswered fail within about dead_peer. Best effort
// beyond TCP_NODELAY: not every Windows (nor Wine) has every option.
void tune(SOCKET socket, std::chrono::milliseconds dead_peer) {
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // These values are in milliseconds, each at least one second. With dead_peer at 10000, probing
    // starts after 5000 ms of silence and repeats every 5000 / 3 = 1666 ms.
    const ULONG idle = std::max<ULONG>(1000, milliseconds_of(dead_peer) / 2);
    tcp_keepalive alive{1, idle, std::max<ULONG>(1000, idle / 3)};
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &alive, sizeof alive, nullptr, 0, &returned, nullptr,
               nullptr);
#ifdef TCP_MAXRT
    // This option counts in whole seconds, so 10000 ms becomes 10, and anything under 2000 ms
    // becomes 1.
    const DWORD seconds = std::max<DWORD>(1, milliseconds_of(dead_peer) / 1000);
    ::setsockopt(socket, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&seconds),
                 sizeof seconds);
#endif
}

// Manual reset, initially unset: once signalled it stays so until ResetEvent(). The closing event
// relies on this, as an automatic reset would wake only one of two waiting threads. Gives null on
// failure, which callers check.
HANDLE new_event() {
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

}  // namespace

void start_winsock() {
    // Run once, even when several threads arrive together. The result is kept, so after a failed
    // start every later call raises the same error without trying again.
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        fail("cannot start Winsock: ", started);
    }
}

// The system writes into read_io and read_buffer while a receive is pending, so this object must
// stay in place until that receive has ended. The destructor of TcpConnection ensures it by
// calling close() before impl_ is freed.
struct TcpConnection::Impl {
    SOCKET socket = INVALID_SOCKET;
    HANDLE closing = nullptr;  // set once by close(), so that every waiting thread returns
    std::atomic<bool> open{false};
    // Shared by every use of the socket; close() takes it exclusively, so the socket is never
    // closed under a user.
    std::shared_mutex socket_mutex;
    // There is one of these, and the shared lock does not keep two senders apart, so callers must
    // send from one thread at a time.
    OVERLAPPED write_io{};
    // The receiving side. A receive stays pending across waits, so that a short wait costs no
    // cancellation.
    OVERLAPPED read_io{};
    // Changed by the receiving thread under the shared lock and by close() under the exclusive
    // one, so the two never meet.
    bool read_pending = false;
    char read_buffer[4096];

    // Frees only the events; the socket is closed by close(), or by UniqueSocket if connect()
    // failed before handing it over. Null entries are what a failed new_event() left.
    ~Impl() {
        for (HANDLE handle : {closing, read_io.hEvent, write_io.hEvent}) {
            if (handle != nullptr) {
                ::CloseHandle(handle);
            }
        }
    }

    void require_open() const {
        if (!open.load()) {
            throw SerialError("the connection is closed", 0);
        }
    }

    // Waits up to timeout for io to end; false when close() was called or the time passed first.
    bool wait_io(OVERLAPPED& io, DWORD timeout) {
        // When both events are set, the lower index is reported, so an operation that has finished
        // counts as finished even if close() came at the same moment.
        const HANDLE events[2] = {io.hEvent, closing};
        return ::WaitForMultipleObjects(2, events, FALSE, timeout) == WAIT_OBJECT_0;
    }

    // Cancels io and waits until the system has let go of it; the bytes it moved meanwhile.
    DWORD cancel_io(OVERLAPPED& io) {
        ::CancelIoEx(reinterpret_cast<HANDLE>(socket), &io);
        // CancelIoEx() only asks; the TRUE below waits until the operation is really over, and
        // only then may its OVERLAPPED and buffer be reused or freed. If it completed before the
        // cancellation took hold, moved holds what it transferred.
        DWORD moved = 0;
        DWORD flags = 0;
        ::WSAGetOverlappedResult(socket, &io, &moved, TRUE, &flags);
        return moved;
    }
};

TcpConnection::TcpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TcpConnection::~TcpConnection() {
    close();
}

std::unique_ptr<TcpConnection> TcpConnection::connect(const std::string& host, std::uint16_t port,
                                                      const TcpSettings& settings,
                                                      std::stop_token stop) {
    // One deadline for the whole call: resolving the name and trying earlier addresses use up time
    // that later ones then lack.
    const auto deadline = Clock::now() + settings.connect_timeout;
    AddressList addresses;
    const std::string service = std::to_string(port);
    if (const int code = resolve(host, service.c_str(), addresses); code != 0) {
        fail("cannot resolve " + host + ": ", code);
    }
    std::string failure;
    int failure_code = 0;
    for (const addrinfo* address = addresses.first; address != nullptr;
         address = address->ai_next) {
        const std::string where = endpoint(*address, port);
        UniqueSocket socket(::WSASocketW(address->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                         WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
        const UniqueHandle connected(new_event());
        // WSAEventSelect() also makes the socket non-blocking, so connect() below returns at once
        // with WSAEWOULDBLOCK and the event tells when the attempt has ended.
        if (socket.get() == INVALID_SOCKET || !connected.valid() ||
            ::WSAEventSelect(socket.get(), connected.get(), FD_CONNECT) != 0) {
            failure_code = ::WSAGetLastError();
            failure = "cannot connect to " + where + ": " + system_text(failure_code);
            continue;
        }
        bool done =
            ::connect(socket.get(), address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0;
        if (!done && ::WSAGetLastError() != WSAEWOULDBLOCK) {
            failure_code = ::WSAGetLastError();
            failure = "cannot connect to " + where + ": " + system_text(failure_code);
            continue;
        }
        // The loop ends when either done or refused is set. A refusal moves on to the next
        // address, while a stop request or the deadline raises and ends the whole call.
        int refused = 0;
        while (!done && refused == 0) {
            if (stop.stop_requested()) {
                throw SerialError("the connection was given up", ERROR_CANCELLED);
            }
            const DWORD left = remaining_ms(deadline);
            if (left == 0) {
                throw SerialError("cannot connect to " + where + " within " +
                                      limit_text(settings.connect_timeout) + ": " +
                                      system_text(WSAETIMEDOUT),
                                  WSAETIMEDOUT);
            }
            // Waits at most kStopLook at a time; a slice that passes without the event goes back
            // to look at stop and the deadline.
            if (::WaitForSingleObject(
                    connected.get(), std::min(left, milliseconds_of(kStopLook))) != WAIT_OBJECT_0) {
                continue;
            }
            WSANETWORKEVENTS events{};
            ::WSAEnumNetworkEvents(socket.get(), connected.get(), &events);
            if ((events.lNetworkEvents & FD_CONNECT) != 0) {
                // Zero here means connected; otherwise it is the reason this address failed.
                refused = events.iErrorCode[FD_CONNECT_BIT];
                done = refused == 0;
            }
        }
        if (!done) {
            failure_code = refused;
            failure = "cannot connect to " + where + ": " + system_text(refused);
            continue;
        }
        // Back to a blocking socket, which overlapped I/O needs.
        u_long blocking = 0;
        ::WSAEventSelect(socket.get(), nullptr, 0);
        ::ioctlsocket(socket.get(), FIONBIO, &blocking);
        tune(socket.get(), settings.dead_peer);
        auto impl = std::make_unique<Impl>();
        impl->closing = new_event();
        impl->read_io.hEvent = new_event();
        impl->write_io.hEvent = new_event();
        // If one event is missing, raising here still frees everything: Impl closes the events
        // that were made, and UniqueSocket still owns the socket.
        if (impl->closing == nullptr || impl->read_io.hEvent == nullptr ||
            impl->write_io.hEvent == nullptr) {
            fail("cannot connect to " + where + ": ", static_cast<int>(::GetLastError()));
        }
        impl->socket = socket.release();
        impl->open = true;
        return std::make_unique<TcpConnection>(std::move(impl));
    }
    throw SerialError(failure.empty() ? "cannot resolve " + host + ": no address" : failure,
                      failure_code);
}

bool TcpConnection::is_open() const {
    return impl_->open.load();
}

std::vector<std::uint8_t> TcpConnection::receive(std::chrono::milliseconds timeout) {
    // Held through the wait, so close() can't free the socket meanwhile. It is shared, so a send
    // can run alongside.
    std::shared_lock lock(impl_->socket_mutex);
    impl_->require_open();
    Impl& io = *impl_;
    // A receive left over from an earlier call that timed out is waited for again; starting a
    // second one would reuse an OVERLAPPED and a buffer still in use.
    if (!io.read_pending) {
        WSABUF buffer{sizeof io.read_buffer, io.read_buffer};
        DWORD flags = 0;
        ::ResetEvent(io.read_io.hEvent);
        // Whether WSARecv() finishes at once or stays pending, its event is signalled at the end,
        // so both cases are collected the same way below.
        if (::WSARecv(io.socket, &buffer, 1, nullptr, &flags, &io.read_io, nullptr) != 0 &&
            ::WSAGetLastError() != WSA_IO_PENDING) {
            fail("", ::WSAGetLastError());
        }
        io.read_pending = true;
    }
    if (!io.wait_io(io.read_io, milliseconds_of(timeout))) {
        // After a close the receive is ended here, before the lock is given up. After a mere
        // time-out it stays pending, and bytes that arrive between calls wait in read_buffer for
        // the next one.
        if (!io.open.load()) {
            io.cancel_io(io.read_io);
            io.read_pending = false;
        }
        return {};
    }
    // Cleared before the result is looked at, so that an error does not leave a finished receive
    // marked as pending.
    io.read_pending = false;
    DWORD got = 0;
    DWORD flags = 0;
    if (!::WSAGetOverlappedResult(io.socket, &io.read_io, &got, FALSE, &flags)) {
        fail("", ::WSAGetLastError());
    }
    // A receive that ends well with 0 bytes is the server's orderly close, as the buffer offered
    // was not empty.
    if (got == 0) {
        throw SerialError("the server closed the connection", 0);
    }
    // Copied out, because the next WSARecv() overwrites read_buffer.
    return {io.read_buffer, io.read_buffer + got};
}

void TcpConnection::send(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) {
    std::shared_lock lock(impl_->socket_mutex);
    impl_->require_open();
    // Comes after require_open(), so that even an empty send raises on a closed connection.
    if (data.empty()) {
        return;
    }
    Impl& io = *impl_;
    // WSABUF has no const form, but sending only reads the data. The caller's bytes must last
    // until the operation is over, so each path after a started send waits for its end or cancels
    // it.
    WSABUF buffer{static_cast<ULONG>(data.size()),
                  reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data()))};
    ::ResetEvent(io.write_io.hEvent);
    if (::WSASend(io.socket, &buffer, 1, nullptr, 0, &io.write_io, nullptr) != 0 &&
        ::WSAGetLastError() != WSA_IO_PENDING) {
        fail("", ::WSAGetLastError());
    }
    DWORD sent = 0;
    DWORD flags = 0;
    if (!io.wait_io(io.write_io, milliseconds_of(timeout))) {
        // The operation may complete just before it is cancelled. The count then equals
        // data.size(), and the send succeeds unless close() was the cause, which require_open()
        // reports.
        sent = io.cancel_io(io.write_io);
        io.require_open();
    } else if (!::WSAGetOverlappedResult(io.socket, &io.write_io, &sent, FALSE, &flags)) {
        fail("", ::WSAGetLastError());
    }
    if (sent < data.size()) {
        throw SerialError("timed out after " + std::to_string(sent) + " of " +
                              std::to_string(data.size()) + " bytes",
                          WSAETIMEDOUT);
    }
}

void TcpConnection::close() {
    if (!impl_ || !impl_->open.exchange(false)) {
        return;
    }
    ::SetEvent(impl_->closing);
    // Taken only after open is cleared and closing is signalled, so that waiting threads return
    // and release their shared locks without sitting out their time-outs.
    std::unique_lock lock(impl_->socket_mutex);
    // A receive whose last wait timed out may still be pending with no thread in receive(). It has
    // to end before the socket is closed and its buffer can be freed.
    if (impl_->read_pending) {
        impl_->cancel_io(impl_->read_io);
        impl_->read_pending = false;
    }
    ::closesocket(impl_->socket);
    impl_->socket = INVALID_SOCKET;
}

}  // namespace brindle
