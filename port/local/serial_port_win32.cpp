// Win32 implementation of LocalSerialPort: a COM port opened for overlapped I/O, every wait of
// which also wakes when close() signals.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/unique_handle_win32.h"
#include "base/win32_text.h"
#include "port/local/local_serial_port.h"

namespace brindle {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& port, DWORD code) {
    throw SerialError(what + " " + port + ": " + system_text(code), static_cast<int>(code));
}

DWORD milliseconds_of(std::chrono::milliseconds duration) {
    return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(duration.count(), 0));
}

HANDLE new_event() {
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// 8N1 at rate with no flow control of any kind: neither the modem lines nor XON/XOFF may hold
// back the bytes of a frame.
void set_line(HANDLE port, const std::string& name, LineRate rate) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) {
        fail("cannot configure", name, ::GetLastError());
    }
    dcb.BaudRate = static_cast<DWORD>(rate.baud());
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // The modem lines stay as the driver has them, unless it drives them as a handshake.
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
    }
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
    if (!::SetCommState(port, &dcb)) {
        fail("cannot configure", name, ::GetLastError());
    }
    DCB check{};
    check.DCBlength = sizeof check;
    if (!::GetCommState(port, &check) || check.BaudRate != static_cast<DWORD>(rate.baud())) {
        throw SerialError("cannot set rate " + rate.text() + " on " + name,
                          ERROR_INVALID_PARAMETER);
    }
}

}  // namespace

struct LocalSerialPort::Impl {
    std::string name;
    PortSettings settings;
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE closing = nullptr;  // set once by close(), so that every waiting thread returns
    std::atomic<bool> open{false};
    // Shared by every use of the port; close() takes it exclusively, so the handle is never closed
    // under a user.
    std::shared_mutex handle_mutex;
    std::mutex write_mutex;
    OVERLAPPED write_io{};

    // The read side. A read stays pending across waits, so that a short wait_readable costs no
    // cancellation; the bytes it brings wait in ahead for read().
    std::mutex read_mutex;
    OVERLAPPED read_io{};
    bool read_pending = false;
    std::uint8_t read_buffer[4096];
    std::vector<std::uint8_t> ahead;

    ~Impl() {
        for (HANDLE handle : {closing, read_io.hEvent, write_io.hEvent}) {
            if (handle != nullptr) {
                ::CloseHandle(handle);
            }
        }
    }

    void require_open(const char* what) const {
        if (!open.load()) {
            throw SerialError(std::string("cannot ") + what + " " + name + ": port is closed", 0);
        }
    }

    // Waits up to timeout for io to end; false when close() was called or the time passed first.
    bool wait_io(OVERLAPPED& io, DWORD timeout) {
        const HANDLE events[2] = {io.hEvent, closing};
        return ::WaitForMultipleObjects(2, events, FALSE, timeout) == WAIT_OBJECT_0;
    }

    // Cancels io and waits until the system has let go of it; the bytes it moved meanwhile.
    DWORD cancel_io(OVERLAPPED& io) {
        ::CancelIoEx(port, &io);
        DWORD moved = 0;
        ::GetOverlappedResult(port, &io, &moved, TRUE);
        return moved;
    }

    // Bytes waiting in the driver's queue.
    DWORD queued() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(port, &errors, &status)) {
            fail("cannot read", name, ::GetLastError());
        }
        return status.cbInQue;
    }

    // Starts a read of what is queued, or of the next byte when nothing is: either ends as soon as
    // it can, without an interval timer holding back a short reply. False when the driver ended it
    // at once with its time-out.
    bool start_read() {
        const DWORD waiting = queued();
        const DWORD count = waiting == 0 ? 1 : std::min<DWORD>(waiting, sizeof read_buffer);
        if (!::ReadFile(port, read_buffer, count, nullptr, &read_io) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_TIMEOUT) {
                fail("cannot read", name, error);
            }
            return false;
        }
        read_pending = true;
        return true;
    }

    // Takes what the line holds into ahead, waiting up to timeout for the first byte; false when
    // ahead stays empty or close() is called. A read the driver ends empty (Windows: success with
    // no bytes, Wine: ERROR_TIMEOUT) is only the driver's own time-out: the next one starts at
    // once. A read still under way at the time-out stays pending for the next call.
    bool fill_ahead(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (!read_pending) {
                if (!ahead.empty() && queued() == 0) {
                    return true;
                }
                if (!start_read()) {
                    if (std::chrono::steady_clock::now() >= deadline) {
                        return !ahead.empty();
                    }
                    continue;
                }
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!wait_io(read_io, ahead.empty() ? milliseconds_of(left) : 0)) {
                if (!open.load()) {
                    cancel_io(read_io);
                    read_pending = false;
                    return false;
                }
                return !ahead.empty();
            }
            read_pending = false;
            DWORD got = 0;
            if (!::GetOverlappedResult(port, &read_io, &got, FALSE)) {
                const DWORD error = ::GetLastError();
                if (error != ERROR_TIMEOUT && error != ERROR_OPERATION_ABORTED) {
                    fail("cannot read", name, error);
                }
            }
            ahead.insert(ahead.end(), read_buffer, read_buffer + got);
        }
    }
};

LocalSerialPort::LocalSerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LocalSerialPort::~LocalSerialPort() {
    close();
}

std::string port_device_path(const std::string& name) {
    return name.starts_with("\\\\") ? name : "\\\\.\\" + name;
}

std::shared_ptr<SerialPort> LocalSerialPort::open(const std::string& name,
                                                  const PortSettings& settings) {
    // No sharing: the port is the operation's alone while it is open.
    UniqueHandle port(::CreateFileW(widen(port_device_path(name)).c_str(),
                                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
    if (!port.valid()) {
        fail("cannot open", name, ::GetLastError());
    }
    set_line(port.get(), name, settings.rate);

    // A read gives up after the read time-out, a write that the line cannot take after the write
    // time-out. Reads ask only for what is there or for one byte, so they end as bytes arrive.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = std::max<DWORD>(milliseconds_of(settings.read_timeout), 1);
    timeouts.WriteTotalTimeoutConstant = milliseconds_of(settings.write_timeout);
    if (!::SetCommTimeouts(port.get(), &timeouts)) {
        fail("cannot configure", name, ::GetLastError());
    }
    // Bytes that arrived before the operation are none of its business.
    ::PurgeComm(port.get(), PURGE_RXCLEAR | PURGE_TXCLEAR);

    auto impl = std::make_unique<Impl>();
    impl->closing = new_event();
    impl->read_io.hEvent = new_event();
    impl->write_io.hEvent = new_event();
    if (impl->closing == nullptr || impl->read_io.hEvent == nullptr ||
        impl->write_io.hEvent == nullptr) {
        fail("cannot open", name, ::GetLastError());
    }
    impl->name = name;
    impl->settings = settings;
    impl->port = port.release();
    impl->open = true;
    return std::make_shared<LocalSerialPort>(std::move(impl));
}

const std::string& LocalSerialPort::name() const {
    return impl_->name;
}

bool LocalSerialPort::is_open() const {
    return impl_->open.load();
}

std::size_t LocalSerialPort::in_waiting() {
    std::lock_guard reader(impl_->read_mutex);
    std::shared_lock lock(impl_->handle_mutex);
    impl_->require_open("read");
    return impl_->ahead.size() + impl_->queued();
}

bool LocalSerialPort::wait_readable(std::chrono::milliseconds timeout) {
    std::lock_guard reader(impl_->read_mutex);
    std::shared_lock lock(impl_->handle_mutex);
    impl_->require_open("read");
    return impl_->fill_ahead(timeout);
}

std::vector<std::uint8_t> LocalSerialPort::read(std::size_t max_bytes) {
    std::lock_guard reader(impl_->read_mutex);
    std::shared_lock lock(impl_->handle_mutex);
    impl_->require_open("read");
    if (max_bytes == 0 || !impl_->fill_ahead(impl_->settings.read_timeout)) {
        return {};
    }
    auto& ahead = impl_->ahead;
    const auto end = ahead.begin() + static_cast<std::ptrdiff_t>(std::min(max_bytes, ahead.size()));
    std::vector<std::uint8_t> data(ahead.begin(), end);
    ahead.erase(ahead.begin(), end);
    return data;
}

void LocalSerialPort::write(std::span<const std::uint8_t> data) {
    std::lock_guard writer(impl_->write_mutex);
    std::shared_lock lock(impl_->handle_mutex);
    impl_->require_open("write to");
    if (data.empty()) {
        return;
    }
    OVERLAPPED& io = impl_->write_io;
    if (!::WriteFile(impl_->port, data.data(), static_cast<DWORD>(data.size()), nullptr, &io) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        fail("cannot write to", impl_->name, ::GetLastError());
    }
    DWORD sent = 0;
    // The driver ends the write at the time-out; the wait allows it twice that before giving up on
    // a driver that does not.
    if (!impl_->wait_io(io, 2 * milliseconds_of(impl_->settings.write_timeout))) {
        sent = impl_->cancel_io(io);
        impl_->require_open("write to");
    } else if (!::GetOverlappedResult(impl_->port, &io, &sent, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_TIMEOUT && error != ERROR_OPERATION_ABORTED) {
            fail("cannot write to", impl_->name, error);
        }
    }
    if (sent < data.size()) {
        throw SerialError("write to " + impl_->name + " timed out after " + std::to_string(sent) +
                              " of " + std::to_string(data.size()) + " bytes",
                          ERROR_TIMEOUT);
    }
}

void LocalSerialPort::close() {
    if (!impl_ || !impl_->open.exchange(false)) {
        return;
    }
    ::SetEvent(impl_->closing);
    std::unique_lock lock(impl_->handle_mutex);
    if (impl_->read_pending) {
        impl_->cancel_io(impl_->read_io);
        impl_->read_pending = false;
    }
    // Output still queued for a device that stopped reading would otherwise hold the close.
    ::PurgeComm(impl_->port, PURGE_RXABORT | PURGE_TXABORT | PURGE_RXCLEAR | PURGE_TXCLEAR);
    ::CloseHandle(impl_->port);
    impl_->port = INVALID_HANDLE_VALUE;
}

}  // namespace brindle
