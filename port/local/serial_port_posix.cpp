// POSIX termios implementation of LocalSerialPort (Linux and macOS).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "base/file_kind_posix.h"
#include "base/unique_fd.h"
#include "port/local/local_serial_port.h"
#include "port/local/termios_speed.h"

#ifdef __linux__
#include <linux/serial.h>
#endif

namespace brindle {
namespace {

std::string system_text(int error_number) {
    return std::strerror(error_number);
}

[[noreturn]] void fail(const std::string& what, const std::string& port, int error_number) {
    throw SerialError(what + " " + port + ": " + system_text(error_number), error_number);
}

// Small replies decide the speed of a transfer; USB adapters otherwise hold them back for up to
// 16 ms. Best effort: pseudo-terminals and many drivers refuse it.
void request_low_latency([[maybe_unused]] int fd) {
#ifdef __linux__
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
#endif
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw SerialError("cannot open " + path + ": not a serial line, it is " + why + " (" +
                          system_text(ENOTTY) + ")",
                      ENOTTY);
}

// The terminal this program runs in: its controlling terminal (which /dev/tty names), or the
// terminal its standard input, output or error is.
bool operators_terminal(int fd, const struct stat& status) {
    if (::tcgetsid(fd) >= 0) {
        return true;
    }
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own {};
        if (::isatty(standard) == 1 && ::fstat(standard, &own) == 0 && S_ISCHR(own.st_mode) &&
            own.st_rdev == status.st_rdev) {
            return true;
        }
    }
    return false;
}

// The pseudo-terminal multiplexer (/dev/ptmx, and /dev/pts/ptmx beside it), under any name: every
// open of it makes a new pseudo-terminal and gives its master side, a line with no device behind.
bool pseudo_terminal_multiplexer(const struct stat& status) {
    struct stat multiplexer {};
    return S_ISCHR(status.st_mode) && ::stat("/dev/ptmx", &multiplexer) == 0 &&
           S_ISCHR(multiplexer.st_mode) && multiplexer.st_rdev == status.st_rdev;
}

// The master side of a pseudo-terminal, however it was reached: its other end is a program's, not
// a device's. (The slave side, /dev/pts/N, is a line to whatever serves it, and stays one.)
bool pseudo_terminal_master([[maybe_unused]] int fd) {
#if defined(TIOCGPTN)
    unsigned int number = 0;
    return ::ioctl(fd, TIOCGPTN, &number) == 0;
#elif defined(TIOCPTYGNAME)
    char name[128];
    return ::ioctl(fd, TIOCPTYGNAME, name) == 0;
#else
    return false;
#endif
}

constexpr const char* kMultiplexer =
    "the pseudo-terminal multiplexer, whose every open makes a new pseudo-terminal with no device "
    "behind it";

// Anything but a serial line would take the boot request as data (a file, /dev/null) or show it
// to a person (a terminal), and a terminal would be left raw: refused before a byte or a setting
// goes to it, and the multiplexer before an open makes a pseudo-terminal of it. A path that cannot
// be looked up is left to the open, which says why.
void require_serial_line_path(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (const FileKind kind = kind_of(status.st_mode); kind != FileKind::CharacterDevice) {
            refuse(path, describe(kind));
        }
        if (pseudo_terminal_multiplexer(status)) {
            refuse(path, kMultiplexer);
        }
    }
}

void require_serial_line(const std::string& path, int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        fail("cannot open", path, errno);
    }
    if (const FileKind kind = kind_of(status.st_mode); kind != FileKind::CharacterDevice) {
        refuse(path, describe(kind));
    }
    if (::isatty(fd) != 1) {
        refuse(path, "a device that is not a terminal line");
    }
    if (pseudo_terminal_multiplexer(status)) {
        refuse(path, kMultiplexer);
    }
    if (pseudo_terminal_master(fd)) {
        refuse(path, "the master side of a pseudo-terminal, with no device behind it");
    }
    if (operators_terminal(fd, status)) {
        refuse(path, "the terminal this program runs in");
    }
}

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

struct LocalSerialPort::Impl {
    std::string name;
    PortSettings settings;
    int fd = -1;
    int wake_read = -1;  // a pipe that close() writes to, so that waiting threads return
    int wake_write = -1;
    std::atomic<bool> open{false};
    // Shared by every use of fd; close() takes it exclusively, so fd is never closed under a user.
    std::shared_mutex fd_mutex;
    std::mutex write_mutex;

    ~Impl() {
        for (int descriptor : {fd, wake_read, wake_write}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }

    void require_open(const char* what) const {
        if (!open.load()) {
            throw SerialError(std::string("cannot ") + what + " " + name + ": port is closed", 0);
        }
    }

    // Waits for events on fd; false on time-out or when close() was called meanwhile.
    bool wait_for(short events, int timeout_ms, const char* what) {
        pollfd fds[2] = {{fd, events, 0}, {wake_read, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, timeout_ms);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0) {
                fail(std::string("cannot ") + what, name, errno);
            }
            if (fds[1].revents != 0 || !open.load()) {
                return false;
            }
            if (fds[0].revents & (POLLERR | POLLNVAL)) {
                fail(std::string("cannot ") + what, name, EIO);
            }
            // A hang-up with nothing left to read is the device gone; with bytes left, read them.
            return ready > 0;
        }
    }
};

LocalSerialPort::LocalSerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LocalSerialPort::~LocalSerialPort() {
    close();
}

std::string port_device_path(const std::string& name) {
    return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

std::shared_ptr<SerialPort> LocalSerialPort::open(const std::string& name,
                                                  const PortSettings& settings) {
    const std::string path = port_device_path(name);
    const std::optional<speed_t> speed = termios_speed(settings.rate);
    if (!speed) {
        throw SerialError("cannot set rate " + settings.rate.text() + " on " + path, EINVAL);
    }
    require_serial_line_path(path);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("cannot open", path, errno);
    }
    require_serial_line(path, fd.get());
    // Root passes TIOCEXCL, so the advisory lock is what keeps a second user off the line.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        fail("cannot open", path, errno == EWOULDBLOCK ? EBUSY : errno);
    }

    termios tio{};
    if (::tcgetattr(fd.get(), &tio) != 0) {
        fail("cannot configure", path, errno);
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0 ||
        ::tcsetattr(fd.get(), TCSANOW, &tio) != 0) {
        fail("cannot configure", path, errno);
    }
    termios check{};
    if (::tcgetattr(fd.get(), &check) != 0 || ::cfgetospeed(&check) != *speed) {
        throw SerialError("cannot set rate " + settings.rate.text() + " on " + path, EINVAL);
    }
    request_low_latency(fd.get());
    // What arrived before this open belongs to no exchange of ours.
    ::tcflush(fd.get(), TCIFLUSH);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail("cannot open", path, errno);
    }
    // Last, so that no failure above leaves the line in exclusive use; close() clears it.
    ::ioctl(fd.get(), TIOCEXCL);
    auto impl = std::make_unique<Impl>();
    impl->name = path;
    impl->settings = settings;
    impl->fd = fd.release();
    impl->wake_read = pipe_fds[0];
    impl->wake_write = pipe_fds[1];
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
    std::shared_lock lock(impl_->fd_mutex);
    impl_->require_open("read");
    int count = 0;
    if (::ioctl(impl_->fd, FIONREAD, &count) != 0) {
        fail("cannot read", impl_->name, errno);
    }
    return static_cast<std::size_t>(count);
}

bool LocalSerialPort::wait_readable(std::chrono::milliseconds timeout) {
    std::shared_lock lock(impl_->fd_mutex);
    impl_->require_open("read");
    return impl_->wait_for(POLLIN, static_cast<int>(timeout.count()), "read");
}

std::vector<std::uint8_t> LocalSerialPort::read(std::size_t max_bytes) {
    std::shared_lock lock(impl_->fd_mutex);
    impl_->require_open("read");
    std::vector<std::uint8_t> data(max_bytes);
    if (max_bytes == 0 ||
        !impl_->wait_for(POLLIN, static_cast<int>(impl_->settings.read_timeout.count()), "read")) {
        return {};
    }
    const ssize_t got = ::read(impl_->fd, data.data(), max_bytes);
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return {};
        }
        fail("cannot read", impl_->name, errno);
    }
    if (got == 0) {
        // Readable with nothing to read: the other end has gone.
        fail("cannot read", impl_->name, EIO);
    }
    data.resize(static_cast<std::size_t>(got));
    return data;
}

void LocalSerialPort::write(std::span<const std::uint8_t> data) {
    std::lock_guard writer(impl_->write_mutex);
    std::shared_lock lock(impl_->fd_mutex);
    impl_->require_open("write to");
    const auto deadline = Clock::now() + impl_->settings.write_timeout;
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t put = ::write(impl_->fd, data.data() + sent, data.size() - sent);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            fail("cannot write to", impl_->name, errno);
        }
        if (remaining_ms(deadline) == 0 ||
            !impl_->wait_for(POLLOUT, remaining_ms(deadline), "write to")) {
            impl_->require_open("write to");
            throw SerialError("write to " + impl_->name + " timed out after " +
                                  std::to_string(sent) + " of " + std::to_string(data.size()) +
                                  " bytes",
                              ETIMEDOUT);
        }
    }
}

void LocalSerialPort::close() {
    if (!impl_ || !impl_->open.exchange(false)) {
        return;
    }
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(impl_->wake_write, &wake, 1);
    std::unique_lock lock(impl_->fd_mutex);
    // Output still queued for a device that stopped reading would hold close() for up to 30 s.
    ::tcflush(impl_->fd, TCIOFLUSH);
    // Exclusive use outlives our descriptor while anyone else holds the line open: leave the
    // port as we found it.
    ::ioctl(impl_->fd, TIOCNXCL);
    ::close(impl_->fd);
    impl_->fd = -1;
}

}  // namespace brindle
