/*
 * Plays the device end of a pseudo-terminal on a thread of its own, with chosen faults mixed in.
 * Bytes read from the master are cut into frames, recorded, checked for package order and answered
 * through a queue of timed writes, which the same loop sends when they fall due. Callers see the
 * results as copies of a record guarded by one mutex and can sleep on a condition variable until
 * it satisfies a predicate. Requests to stop, vanish or hold answers travel the other way: a flag
 * is set under the mutex, then an eventfd ends the thread's poll.
 */
#include "devsim/simulated_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "devsim/frame_scanner.h"
#include "devsim/pty_pair.h"
#include "port/local/termios_speed.h"
#include "protocol/constants.h"
#include "protocol/frames.h"

namespace brindle::devsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr std::size_t kMaxHexBytes = 16;
// Bytes that belong to no frame are reported as one run once a frame starts or the line has
// been quiet this long.
constexpr std::chrono::milliseconds kStrayQuiet{20};
// A frame whose rest does not come within this time is dropped, as a device's receive time-out
// would, so that a corrupt length field cannot swallow everything after it.
constexpr std::chrono::milliseconds kIncompleteTimeout{1000};
// A device told to ignore boot requests during a transfer gives the transfer up once the tool has
// sent nothing else for this long.
constexpr std::chrono::milliseconds kAbandonTransfer{1500};
// A reply waiting to go out together with the next goes alone after this.
constexpr std::chrono::milliseconds kPartnerWait{200};

// Up to 16 bytes are shown whole. A run of 20 shows its first 16 and then " ... (20 bytes)", so an
// error text stays short but still tells the real length.
std::string hex_excerpt(std::span<const std::uint8_t> data) {
    if (data.size() <= kMaxHexBytes) {
        return char_to_hex_str(data);
    }
    return char_to_hex_str(data.first(kMaxHexBytes)) + " ... (" + std::to_string(data.size()) +
           " bytes)";
}

LineSettings decode(const termios& tio) {
    LineSettings settings{};
    settings.baud = rate_of_termios_speed(::cfgetospeed(&tio));
    // CSIZE masks a field of several bits, so the whole field is compared; CS8 is what falls to
    // the default.
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.data_bits = 5;
            break;
        case CS6:
            settings.data_bits = 6;
            break;
        case CS7:
            settings.data_bits = 7;
            break;
        default:
            settings.data_bits = 8;
    }
    settings.parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    settings.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    // Raw here means that none of the listed flags is set: no line editing, echo, signals, output
    // processing, carriage-return mapping or stripping of the eighth bit. Software flow control is
    // judged separately below.
    settings.raw = (tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
                   (tio.c_oflag & OPOST) == 0 &&
                   (tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) == 0;
    settings.flow_control = (tio.c_cflag & CRTSCTS) != 0 || (tio.c_iflag & (IXON | IXOFF)) != 0;
    return settings;
}

std::string describe_incomplete(std::span<const std::uint8_t> in) {
    // The size is tested first, so the number and length fields are read only once the whole head
    // has arrived. The expected total is the head, the announced data length and the CRC.
    if (in.size() >= PACKAGE_HEAD_SIZE && in[0] == FRAMEHI && in[1] == FRAMELO &&
        in[2] == SEND_PACKAGE) {
        return "incomplete package " + std::to_string(be16(in, 3)) + ": " +
               std::to_string(in.size()) + " of " +
               std::to_string(PACKAGE_HEAD_SIZE + be16(in, 5) + CRC_SIZE) + " bytes";
    }
    return "incomplete frame: " + hex_excerpt(in);
}

// Any code other than the first two counts as a factory reset, which matches the default branch of
// the switch in handle.
FrameKind command_kind(int command) {
    switch (command) {
        case START_UPDATE:
            return FrameKind::StartUpdate;
        case EXIT_BOOT:
            return FrameKind::ExitBoot;
        default:
            return FrameKind::FactoryReset;
    }
}

// The wait until when, to the nanosecond: a reply due when its package has crossed the emulated
// line goes out then, not up to a millisecond later. Null when there is nothing to wait for.
std::optional<timespec> poll_timeout(Clock::time_point now, std::optional<Clock::time_point> when) {
    if (!when) {
        return std::nullopt;
    }
    // A moment already past becomes a zero wait, since ppoll rejects a negative time-out.
    const auto left = std::max(Clock::duration::zero(), *when - now);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    // The nanosecond field must stay below one second, so 1.5 s is split into 1 s and 500,000,000
    // ns.
    return timespec{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

}  // namespace

const char* to_string(FrameKind kind) {
    switch (kind) {
        case FrameKind::BootRequest:
            return "boot request";
        case FrameKind::Package:
            return "package";
        case FrameKind::StartUpdate:
            return "START_UPDATE";
        case FrameKind::ExitBoot:
            return "EXIT_BOOT";
        case FrameKind::FactoryReset:
            return "FACTORY_RESET";
    }
    return "?";
}

struct SimulatedDevice::Impl {
    // One write to the line. Entries leave in queue order, so one that is due sooner still waits
    // behind those ahead of it. A write may carry several replies, or none when it is only noise
    // or the first half of a split reply.
    struct Outgoing {
        std::vector<std::uint8_t> bytes;
        Clock::time_point due;
        bool completes_operation = false;
        std::vector<int> codes;       // the replies this write completes
        bool awaits_partner = false;  // held for the next reply (replies_together)
    };

    explicit Impl(Faults chosen);
    ~Impl();

    // Shared with the callers, under mutex.
    Faults faults;
    // The device thread closes the master through this object under the mutex, because
    // line_settings uses the same descriptor from the callers' threads.
    PtyPair pty;
    mutable std::mutex mutex;
    std::condition_variable changed;
    Record record;
    std::vector<std::vector<std::uint8_t>> packages;
    std::vector<std::uint8_t> updated;
    LineSettings settings{};
    bool stopping = false;
    bool vanish_requested = false;
    bool answers_held = false;
    bool master_closed = false;
    bool thread_ended = false;

    // The device thread's own.
    int master = -1;
    // The eventfd that callers write to in order to end the thread's wait.
    int wake = -1;
    // The next two vectors run in parallel: entry i of both describes the same byte, so they are
    // extended and erased together.
    std::vector<std::uint8_t> input;               // bytes read and not yet parsed
    std::vector<Clock::time_point> input_crossed;  // when each would have crossed a real line
    Clock::time_point line_free{};                 // when the emulated line is next idle
    // Both the stray-byte and the incomplete-frame time-outs are measured from this moment.
    Clock::time_point last_arrival{};
    std::vector<std::uint8_t> stray;
    std::deque<Outgoing> outbox;
    int expected = 1;       // next package number; 0 once the short last package has come
    int last_accepted = 0;  // the package just accepted, which may come again
    int boot_requests = 0;
    std::optional<Clock::time_point> busy_since_frame;     // last frame of a transfer under way
    std::optional<Clock::time_point> first_package_began;  // the package 1 accepted last
    // drop_ack_of_package has been played, so the re-sent package gets its answer.
    bool dropped = false;
    bool held = false;      // hold_first_reply has been played
    bool injected = false;  // inject_reply has been played
    // Once false, input is neither polled for nor parsed, and the incomplete-frame timer rests as
    // well.
    bool reading = true;
    bool muted = false;  // mute_after_package has been played
    // Set after the package named by vanish_after_package; the next input then closes the master
    // instead of being read.
    bool vanish_on_input = false;

    std::thread thread;

    void publish(const std::function<void()>& change);
    void record_error(std::string text);
    void wake_thread() const;
    void run() noexcept;
    void serve();
    void receive();
    void parse(Clock::time_point now);
    void handle(Scan::Kind kind, std::span<const std::uint8_t> frame, Clock::time_point now,
                Clock::time_point began, Clock::time_point crossed);
    void accept_package(std::span<const std::uint8_t> frame, Clock::time_point began,
                        Clock::time_point crossed, Clock::time_point now);
    bool answers_on_hold() const;
    void answer(int code, Clock::time_point crossed, std::chrono::milliseconds delay, int copies,
                bool completes_operation);
    void send_due();
    void report_stray();
    void on_timers(Clock::time_point now);
    void close_master();
    std::chrono::nanoseconds byte_time();
    std::optional<Clock::time_point> next_timer() const;
};

SimulatedDevice::Impl::Impl(Faults chosen) : faults(chosen) {
    master = pty.master_fd();
    // Replies must never block the device: a full buffer is waited out with poll.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Non-blocking, so that neither waking the thread nor draining the counter can stall.
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create an eventfd");
    }
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        settings = decode(tio);
    }
    // Started last, because run uses the descriptors and settings prepared above at once.
    thread = std::thread([this] { run(); });
}

// The flag has to be set before the wake-up, or the thread could look, find nothing and sleep
// again. The eventfd is closed only after the join because the thread polls it until then.
SimulatedDevice::Impl::~Impl() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake_thread();
    thread.join();
    ::close(wake);
}

// Runs the change with the mutex held, then wakes the waiters. The mutex is not recursive, so a
// change must not call publish, record_error or answers_on_hold.
void SimulatedDevice::Impl::publish(const std::function<void()>& change) {
    std::lock_guard lock(mutex);
    change();
    // The queue belongs to the device thread, so callers see only this copy of its length. Code
    // that alters just the queue calls publish with an empty change to refresh it.
    record.replies_pending = outbox.size();
    changed.notify_all();
}

void SimulatedDevice::Impl::record_error(std::string text) {
    publish([&] {
        record.errors.push_back(std::move(text));
        // Keeps one entry for each error: how many frames had been recorded by then. An error
        // between the second and third frame stores 2, which lets a reader merge both lists in
        // order.
        record.frames_before_error.push_back(record.frames.size());
    });
}

void SimulatedDevice::Impl::wake_thread() const {
    const std::uint64_t one = 1;
    // The result can be ignored: an eventfd adds up its writes, and one whose counter is full is
    // readable already.
    [[maybe_unused]] const auto ignored = ::write(wake, &one, sizeof one);
}

void SimulatedDevice::Impl::run() noexcept {
    // Replies leave when their bytes would have crossed the line, not the default 50 µs of timer
    // slack later.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
        serve();
    } catch (const std::exception& error) {
        // Recording can itself throw, for instance when memory runs out, and an exception leaving
        // this noexcept function would end the process.
        try {
            record_error(std::string("device stopped: ") + error.what());
        } catch (...) {
            // Nothing more can be recorded; the waiters below still learn that the thread ended.
        }
    } catch (...) {
    }
    // Reached on a normal stop and after an exception alike, so that vanish does not wait for a
    // thread that can no longer close the master.
    std::lock_guard lock(mutex);
    thread_ended = true;
    changed.notify_all();
}

// Each turn looks at the callers' flags, sends what is due, sleeps until input, a wake-up or a
// timer, reads, and then runs the timers. After the master is closed the loop goes on with the
// eventfd alone until it is told to stop.
void SimulatedDevice::Impl::serve() {
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (stopping) {
                return;
            }
            if (vanish_requested && master >= 0) {
                // close_master takes the mutex through publish, so it must be released first.
                lock.unlock();
                close_master();
            }
        }
        send_due();
        const auto now = Clock::now();
        // poll skips an entry whose descriptor is negative, so the second slot stays harmless once
        // the master is closed.
        pollfd fds[2] = {{wake, POLLIN, 0}, {-1, 0, 0}};
        if (master >= 0) {
            short events = reading ? POLLIN : 0;
            if (!outbox.empty() && outbox.front().due <= now) {
                events |= POLLOUT;  // due but the line's buffer was full
            }
            fds[1] = {master, events, 0};
        }
        const auto timeout = poll_timeout(now, next_timer());
        const int ready = ::ppoll(fds, 2, timeout ? &*timeout : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // Reading sets the counter back to zero; otherwise the next ppoll would return at once.
        // Several wake-ups may have merged into one, which is enough because the flags are looked
        // at again on the next turn.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto ignored = ::read(wake, &count, sizeof count);
        }
        // Input is tested before the hang-up flags, so bytes that arrive together with a hang-up
        // are still read.
        if (master >= 0 && reading && (fds[1].revents & POLLIN)) {
            receive();
        } else if (master >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // Only a hang-up of every slave gets here, which the pseudo-terminal's own open slave
            // prevents; stop rather than spin on it.
            record_error("line lost: hang-up");
            close_master();
        }
        on_timers(Clock::now());
    }
}

std::optional<Clock::time_point> SimulatedDevice::Impl::next_timer() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point when) {
        next = next ? std::min(*next, when) : when;
    };
    if (master >= 0 && !outbox.empty() && outbox.front().due > Clock::now()) {
        consider(outbox.front().due);
    }
    // This condition and the next match those in on_timers. A timer offered here but not cleared
    // there would stay in the past and turn the loop into a busy one.
    if (!stray.empty()) {
        consider(last_arrival + kStrayQuiet);
    }
    if (reading && !input.empty()) {
        consider(last_arrival + kIncompleteTimeout);
    }
    return next;
}

// Asks for the settings anew at each call because the tool may change the speed between writes. At
// 9600 baud a byte takes 10 * 1,000,000,000 / 9600 = 1,041,666 ns. An unreadable or unknown rate
// gives zero, so bytes then count as crossing at once.
std::chrono::nanoseconds SimulatedDevice::Impl::byte_time() {
    termios tio{};
    if (::tcgetattr(master, &tio) != 0) {
        return {};
    }
    const LineSettings now_set = decode(tio);
    publish([&] { settings = now_set; });
    if (now_set.baud <= 0) {
        return {};
    }
    // The product exceeds 32 bits, hence the 64-bit factor at its start.
    return std::chrono::nanoseconds(std::int64_t{kBitsPerByte} * 1'000'000'000 / now_set.baud);
}

void SimulatedDevice::Impl::receive() {
    if (vanish_on_input) {
        // The tool has read the answer and moved on: a hang-up would have discarded it unread.
        close_master();
        return;
    }
    std::array<std::uint8_t, 4096> buffer;
    const ssize_t got = ::read(master, buffer.data(), buffer.size());
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (got <= 0) {
        record_error(std::string("line lost: ") + (got < 0 ? std::strerror(errno) : "end of file"));
        close_master();
        return;
    }
    const auto now = Clock::now();
    const auto per_byte = faults.line_rate ? byte_time() : std::chrono::nanoseconds{};
    // A real line carries bytes one after another from when they were handed to it.
    const auto start = std::max(now, line_free);
    // The pseudo-terminal delivers a block in one go, so the crossing times are computed. Three
    // bytes at 9600 baud cross about 1.04, 2.08 and 3.13 ms after start, and a block read before
    // that last moment begins there. Without line_rate the byte time is zero and all of them cross
    // at start.
    for (ssize_t i = 0; i < got; ++i) {
        input.push_back(buffer[static_cast<std::size_t>(i)]);
        input_crossed.push_back(start + per_byte * (i + 1));
    }
    line_free = start + per_byte * got;
    last_arrival = now;
    parse(now);
    // Published after parsing, so a waiter that sees the new byte count also finds the frames
    // those bytes completed.
    publish([&] { record.bytes_received += static_cast<std::size_t>(got); });
}

// Takes as many whole frames as the input holds. Consumed bytes are erased only at the end, since
// the spans given to handle point into the input; nothing called from the loop may change that
// vector.
void SimulatedDevice::Impl::parse(Clock::time_point now) {
    std::size_t pos = 0;
    while (reading && pos < input.size()) {
        const auto rest = std::span<const std::uint8_t>(input).subspan(pos);
        const Scan found = scan(rest);
        // The partial frame stays in the input for the next read, or until on_timers drops it.
        if (found.kind == Scan::NeedMore) {
            break;
        }
        // Moves on by a single byte, so a real frame that begins right after the noise is still
        // found.
        if (found.kind == Scan::NotAFrame) {
            stray.push_back(rest[0]);
            ++pos;
            continue;
        }
        // Reported before the frame is handled, which keeps errors and frames in the order they
        // came.
        report_stray();
        const auto began = input_crossed[pos];
        const auto crossed = input_crossed[pos + found.size - 1];
        pos += found.size;
        if (found.kind == Scan::Bad) {
            record_error(found.error);
        } else {
            handle(found.kind, rest.first(found.size), now, began, crossed);
        }
    }
    // If a package switched reading off during the loop, the bytes after it remain here unparsed.
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(pos));
    input_crossed.erase(input_crossed.begin(),
                        input_crossed.begin() + static_cast<std::ptrdiff_t>(pos));
}

void SimulatedDevice::Impl::handle(Scan::Kind kind, std::span<const std::uint8_t> frame,
                                   Clock::time_point now, Clock::time_point began,
                                   Clock::time_point crossed) {
    // The frame is recorded before any decision about it, so ignored and rejected frames appear in
    // the record too.
    Frame entry{FrameKind::BootRequest, {frame.begin(), frame.end()}, 0, now};
    if (termios tio{}; ::tcgetattr(master, &tio) == 0) {
        entry.baud = decode(tio).baud;
    }
    if (kind == Scan::Package) {
        entry.kind = FrameKind::Package;
        entry.package_index = be16(frame, 3);
    } else if (kind == Scan::Command) {
        entry.kind = command_kind(frame[2]);
    }
    publish([&] { record.frames.push_back(std::move(entry)); });

    if (kind == Scan::Boot) {
        ++boot_requests;
        // Ignored requests leave busy_since_frame alone, so repeating them cannot prolong the
        // wait. With the last transfer frame at 0 ms, a request at 1000 ms is ignored and one at
        // 1600 ms goes on to the next test.
        if (faults.ignore_boot_during_transfer && busy_since_frame &&
            now - *busy_since_frame < kAbandonTransfer) {
            return;
        }
        // A device that ignores the request has not entered its bootloader: nothing restarts.
        if (boot_requests >= faults.answer_boot_from) {
            busy_since_frame.reset();
            first_package_began.reset();
            // Numbering starts over, but the stored packages remain until a new package 1 arrives,
            // so image keeps the former data up to then.
            expected = 1;
            last_accepted = 0;
            answer(ACK_ENTERBOOT, crossed, {}, 1, false);
        }
        return;
    }
    if (kind == Scan::Package) {
        accept_package(frame, began, crossed, now);
        return;
    }
    busy_since_frame = now;
    switch (frame[2]) {
        case START_UPDATE:
            // Joins the packages in the order accepted. The result is a copy, so a later transfer
            // changes image but not updated_image until the next START_UPDATE.
            publish([&] {
                updated.clear();
                for (const auto& package : packages) {
                    updated.insert(updated.end(), package.begin(), package.end());
                }
            });
            answer(ACK_STARTUPDATE, crossed, {}, 1, false);
            break;
        case EXIT_BOOT:
            // The exit ends the transfer, so a boot request straight after it is no longer
            // ignored. This is the one answer that counts as completing an operation.
            busy_since_frame.reset();
            answer(ACK_EXITBOOT, crossed, {}, 1, true);
            break;
        default:
            answer(ACK_FACTORYRESET, crossed, {}, 1, false);
    }
}

void SimulatedDevice::Impl::accept_package(std::span<const std::uint8_t> frame,
                                           Clock::time_point began, Clock::time_point crossed,
                                           Clock::time_point now) {
    const int index = be16(frame, 3);
    const auto data = frame.subspan(PACKAGE_HEAD_SIZE, frame.size() - PACKAGE_HEAD_SIZE - CRC_SIZE);
    // A repeat of the package just accepted is the tool re-sending one whose answer it missed.
    const bool repeat = index == last_accepted && index != 0;
    // A package out of order is recorded as an error and gets no answer; the expected number stays
    // as it was.
    if (index != expected && !repeat) {
        record_error("unexpected package " + std::to_string(index) + " (expected " +
                     (expected == 0 ? "none after the last package " + std::to_string(last_accepted)
                                    : std::to_string(expected)) +
                     ")");
        return;
    }
    // Still busy after package 1: the package is not heard.
    if (first_package_began && began - *first_package_began < faults.busy_after_first_package) {
        const auto after =
            std::chrono::duration_cast<std::chrono::milliseconds>(began - *first_package_began);
        record_error("package " + std::to_string(index) + " came " + std::to_string(after.count()) +
                     " ms after the start of package 1; the device needs " +
                     std::to_string(faults.busy_after_first_package.count()) + " ms");
        return;
    }
    if (index == 1) {
        first_package_began = began;
    }
    busy_since_frame = now;
    publish([&] {
        // Package 1 starts a new image, also when it is a repeat. A later repeat replaces the copy
        // stored last, so re-sent data does not appear twice.
        if (index == 1) {
            packages.clear();
        } else if (repeat) {
            packages.pop_back();
        }
        packages.emplace_back(data.begin(), data.end());
    });
    last_accepted = index;
    // A package with less data than PACKAGE_FRAME is the last one. A full package 3 makes 4 the
    // next number, a shorter one makes it 0.
    expected = data.size() < static_cast<std::size_t>(PACKAGE_FRAME) ? 0 : index + 1;

    if (index == faults.drop_ack_of_package && !dropped) {
        dropped = true;
    } else {
        answer(ACK_SENDPACKAGE, crossed, faults.turnaround,
               index == faults.duplicate_ack_of_package ? 2 : 1, false);
    }
    // These three faults are set after the answer has been queued, so they affect what follows
    // this package and not its own reply.
    if (index == faults.vanish_after_package) {
        vanish_on_input = true;
    }
    if (index == faults.stop_reading_after_package) {
        reading = false;
    }
    if (index == faults.mute_after_package) {
        muted = true;
    }
}

// Builds the bytes of one reply with the chosen faults and queues them as one or more timed
// writes. A reply suppressed by silent, muted or a hold is lost, not postponed.
void SimulatedDevice::Impl::answer(int code, Clock::time_point crossed,
                                   std::chrono::milliseconds delay, int copies,
                                   bool completes_operation) {
    if (faults.silent || muted || answers_on_hold()) {
        return;
    }
    const auto reply_bytes = [](int reply_code) {
        return std::vector<std::uint8_t>{FRAMEHI, FRAMELO, static_cast<std::uint8_t>(reply_code)};
    };
    std::vector<int> codes;
    std::vector<std::uint8_t> reply;
    // Played once, in the same write as the real reply and ahead of it.
    if (faults.inject_reply != 0 && code == faults.inject_before && !injected) {
        injected = true;
        reply = reply_bytes(faults.inject_reply);
        codes.push_back(faults.inject_reply);
    }
    const auto body = reply_bytes(code);
    reply.insert(reply.end(), body.begin(), body.end());
    // Appends noise behind the reply. With no stray_lead the stray bytes go in front, so the write
    // reads: stray bytes, injected reply, reply, extra bytes.
    reply.resize(reply.size() + faults.reply_extra_bytes, faults.noise_byte);
    codes.push_back(code);
    const std::vector<std::uint8_t> stray(faults.stray_bytes_before_reply, faults.noise_byte);
    if (faults.stray_lead.count() == 0) {
        reply.insert(reply.begin(), stray.begin(), stray.end());
    }

    const auto now = Clock::now();
    // At line rate the delay counts from the moment the frame's last byte crossed. A frame read at
    // 1 ms that finishes crossing at 20 ms, with a delay of 5 ms, is answered at 25 ms; a moment
    // already past becomes now.
    auto due = faults.line_rate ? std::max(now, crossed + delay) : now + delay;
    if (code == faults.hold_first_reply && !held) {
        held = true;
        if (faults.chatter_reply != 0 && faults.chatter_every.count() > 0) {
            // The chatter is queued ahead of the held reply, since the queue sends strictly from
            // the front. With chatter every 100 ms and a hold of 350 ms it goes out at 100, 200
            // and 300 ms, and the reply at 350 ms.
            for (auto at = due + faults.chatter_every; at < due + faults.hold_for;
                 at += faults.chatter_every) {
                outbox.push_back(
                    {reply_bytes(faults.chatter_reply), at, false, {faults.chatter_reply}});
            }
        }
        due += faults.hold_for;
    }
    for (int copy = 1; copy <= copies; ++copy) {
        // Only the last copy completes the operation, so a duplicated answer counts once.
        const bool completes = completes_operation && copy == copies;
        if (!stray.empty() && faults.stray_lead.count() > 0) {
            outbox.push_back({stray, due, false, {}});
            due += faults.stray_lead;
        }
        if (faults.split_replies) {
            // A plain reply of three bytes is split into one and two. The codes go with the second
            // half, so the reply is recorded only once it is whole.
            const auto half = reply.begin() + static_cast<std::ptrdiff_t>(reply.size() / 2);
            outbox.push_back({{reply.begin(), half}, due, false, {}});
            outbox.push_back({{half, reply.end()}, due + faults.split_pause, completes, codes});
        } else if (faults.replies_together && !outbox.empty() && outbox.back().awaits_partner) {
            Outgoing& waiting = outbox.back();
            waiting.bytes.insert(waiting.bytes.end(), reply.begin(), reply.end());
            waiting.codes.insert(waiting.codes.end(), codes.begin(), codes.end());
            waiting.completes_operation = completes;
            // Taking the added wait off again gives the first reply's own due time. If it was due
            // at 10 ms it was stored as 210 ms; with a partner due at 40 ms both leave at 40 ms.
            waiting.due = std::max(due, waiting.due - kPartnerWait);
            // The pair is complete, so a third reply starts a new one.
            waiting.awaits_partner = false;
        } else if (faults.replies_together) {
            outbox.push_back({reply, due + kPartnerWait, completes, codes, true});
        } else {
            outbox.push_back({reply, due, completes, codes});
        }
    }
    publish([] {});
}

bool SimulatedDevice::Impl::answers_on_hold() const {
    std::lock_guard lock(mutex);
    return answers_held;
}

// Writes from the front of the queue until it is empty, the front is not yet due, or the line
// takes no more.
void SimulatedDevice::Impl::send_due() {
    // A hold drops what waits, due or not; hold_answers wakes the thread for it.
    if (answers_on_hold() && !outbox.empty()) {
        outbox.clear();
        publish([] {});
    }
    while (master >= 0 && !outbox.empty() && outbox.front().due <= Clock::now()) {
        auto& head = outbox.front();
        Clock::time_point writing;
        ssize_t put = 0;
        int error = 0;
        {
            // Under the lock, so that nothing is written once hold_answers has returned.
            std::lock_guard lock(mutex);
            if (answers_held) {
                return;  // dropped on the next turn
            }
            // The tool cannot have read a reply before the write that ends it began.
            writing = Clock::now();
            put = ::write(master, head.bytes.data(), head.bytes.size());
            // Saved before the mutex is released, because later calls may overwrite errno.
            error = errno;
        }
        // The line's buffer is full: the entry stays in front, and serve polls for room to write.
        if (put < 0 && (error == EAGAIN || error == EINTR)) {
            return;
        }
        if (put < 0) {
            const std::string reason = std::strerror(error);
            outbox.clear();
            record_error("cannot answer: " + reason);
            return;
        }
        // A write may take just part of the bytes; the rest stays at the front and the loop tries
        // again.
        head.bytes.erase(head.bytes.begin(), head.bytes.begin() + put);
        const bool finished = head.bytes.empty();
        const bool completes = finished && head.completes_operation;
        std::vector<int> written_codes;
        if (finished) {
            // The codes are moved out before pop_front, which destroys the entry that head refers
            // to.
            written_codes = std::move(head.codes);
            outbox.pop_front();
        }
        publish([&] {
            record.bytes_sent += static_cast<std::size_t>(put);
            if (completes) {
                ++record.completed_operations;
            }
            for (const int code : written_codes) {
                // A reply is recorded when its last byte has been written, with the time taken
                // just before that final write.
                record.replies.push_back({code, writing});
            }
        });
    }
}

// Turns the collected run into a single error. Called when a frame starts and when the line has
// been quiet, and harmless when there is nothing to report.
void SimulatedDevice::Impl::report_stray() {
    if (stray.empty()) {
        return;
    }
    // A frame's first byte followed by the wrong second one is a header gone wrong.
    const bool header = stray.size() >= 2 && (stray[0] == FRAMEHI || stray[0] == BOOTHI);
    record_error((header ? "wrong header: " : "stray bytes: ") + hex_excerpt(stray));
    stray.clear();
}

void SimulatedDevice::Impl::on_timers(Clock::time_point now) {
    if (!stray.empty() && now - last_arrival >= kStrayQuiet) {
        report_stray();
    }
    // The whole remainder is dropped, not just its first byte, so parsing starts afresh with the
    // next bytes that arrive.
    if (reading && !input.empty() && now - last_arrival >= kIncompleteTimeout) {
        record_error(describe_incomplete(input));
        input.clear();
        input_crossed.clear();
    }
}

// Runs on the device thread. The queue is cleared first so that publish reports no pending
// replies, and the descriptor is closed in the same locked step that sets master_closed, so
// line_settings cannot use a closed one.
void SimulatedDevice::Impl::close_master() {
    outbox.clear();
    reading = false;
    master = -1;
    publish([&] {
        pty.close_master();
        master_closed = true;
    });
}

SimulatedDevice::SimulatedDevice(Faults faults) : impl_(std::make_unique<Impl>(faults)) {}

// Defined here because destroying the unique_ptr needs the complete Impl; it stops and joins the
// thread.
SimulatedDevice::~SimulatedDevice() = default;

// Needs no lock: the path is set while the pair is constructed and does not change afterwards.
const std::string& SimulatedDevice::port_path() const {
    return impl_->pty.slave_path();
}

std::vector<Frame> SimulatedDevice::frames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->record.frames;
}

std::vector<std::string> SimulatedDevice::errors() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->record.errors;
}

// Joins the packages accepted so far, so during a transfer this is only the beginning of the
// image.
std::vector<std::uint8_t> SimulatedDevice::image() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::uint8_t> whole;
    for (const auto& package : impl_->packages) {
        whole.insert(whole.end(), package.begin(), package.end());
    }
    return whole;
}

std::vector<std::uint8_t> SimulatedDevice::updated_image() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->updated;
}

int SimulatedDevice::completed_operations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->record.completed_operations;
}

// One copy under one lock, so its counters and lists belong to the same moment.
Record SimulatedDevice::record() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->record;
}

// Asks the terminal itself while the master is open, since the stored settings may be older than
// the tool's latest change. After the master is closed the last stored settings are returned.
LineSettings SimulatedDevice::line_settings() const {
    std::lock_guard lock(impl_->mutex);
    termios tio{};
    if (!impl_->master_closed && ::tcgetattr(impl_->pty.master_fd(), &tio) == 0) {
        impl_->settings = decode(tio);
    }
    return impl_->settings;
}

// The predicate runs with the mutex held, so it must judge by the record it is given and not call
// the device's locking methods. A condition that already holds returns at once; at the deadline
// the result is the predicate's last value.
bool SimulatedDevice::wait_for(const std::function<bool(const Record&)>& pred,
                               std::chrono::milliseconds deadline) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, deadline, [&] { return pred(impl_->record); });
}

bool SimulatedDevice::wait_until(const std::function<bool(const std::vector<Frame>&)>& pred,
                                 std::chrono::milliseconds deadline) {
    return wait_for([&](const Record& record) { return pred(record.frames); }, deadline);
}

bool SimulatedDevice::wait_for_frames(std::size_t count, std::chrono::milliseconds deadline) {
    return wait_for([&](const Record& record) { return record.frames.size() >= count; }, deadline);
}

bool SimulatedDevice::wait_for_errors(std::size_t count, std::chrono::milliseconds deadline) {
    return wait_for([&](const Record& record) { return record.errors.size() >= count; }, deadline);
}

// The counter does not go back to zero, so after one completed operation this returns at once.
bool SimulatedDevice::wait_for_completion(std::chrono::milliseconds deadline) {
    return wait_for([](const Record& record) { return record.completed_operations > 0; }, deadline);
}

// Returns once the master is closed, or when the thread has ended and cannot close it. The wait
// releases the mutex, which the thread needs to do its part.
void SimulatedDevice::vanish() {
    std::unique_lock lock(impl_->mutex);
    impl_->vanish_requested = true;
    impl_->wake_thread();
    impl_->changed.wait(lock, [&] { return impl_->master_closed || impl_->thread_ended; });
}

// send_due tests this flag and writes under the same mutex, so a write is either finished before
// this returns or not begun. Releasing the hold does not bring back dropped replies.
void SimulatedDevice::hold_answers(bool held) {
    std::lock_guard lock(impl_->mutex);
    impl_->answers_held = held;
    impl_->wake_thread();
}

}  // namespace brindle::devsim
