/*
 * Drives a simulated bootloader through its port path and checks it from both ends: the bytes that
 * come back to the client and the record the device keeps of frames, replies and errors. The
 * device works on its own while the test runs, so a reply in hand does not mean the record is up
 * to date; tests therefore wait for a condition on the record before they compare it. Tables of
 * cases cover streams of frames, reply timing, line settings and hang-ups, and single tests cover
 * behaviour that needs its own sequence of steps.
 */
#include "devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "port/port_factory.h"
#include "protocol/constants.h"
#include "protocol/frames.h"

namespace brindle::devsim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A limit for runs that go wrong, not a pause: receive and sees_line_lost return as soon as they
// have what they wait for, so a generous value does not slow a passing test.
constexpr auto kDeadline = 10s;

// Byte i is seed + 7 * i modulo 256, so seed 3 starts 3, 10, 17. Within 256 bytes no value
// repeats, which shows up shifted data, and the small seeds used here differ from one another at
// every offset, which shows up one package taken for another.
Bytes pattern(std::size_t size, int seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
    }
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes whole;
    for (const Bytes& part : parts) {
        whole.insert(whole.end(), part.begin(), part.end());
    }
    return whole;
}

// The range includes from and excludes to. Nothing is checked, so callers must keep from <= to <=
// bytes.size().
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Copies the frame into Bytes, so that it can be joined, sliced and compared like the other
// frames.
Bytes boot() {
    const auto frame = boot_request();
    return {frame.begin(), frame.end()};
}

Bytes command(int id) {
    const auto frame = prepare_command(id);
    return {frame.begin(), frame.end()};
}

Bytes package(int index, const Bytes& data) {
    return build_package(index, data);
}

// Two header bytes and the code: the answer to a boot request is 0x55 0x66 0x32, as the rows with
// noise around it spell out.
Bytes reply(int code) {
    return {FRAMEHI, FRAMELO, static_cast<std::uint8_t>(code)};
}

// The frames in arrival order, in short: "B P1 P2 S X R".
std::string summary(const std::vector<Frame>& frames) {
    std::string text;
    for (const Frame& frame : frames) {
        if (!text.empty()) {
            text += ' ';
        }
        // A frame is listed because it arrived, not because it was accepted: a package refused as
        // out of order still appears, as in "B P1 P3 S".
        switch (frame.kind) {
            case FrameKind::BootRequest:
                text += 'B';
                break;
            case FrameKind::Package:
                text += 'P' + std::to_string(frame.package_index);
                break;
            case FrameKind::StartUpdate:
                text += 'S';
                break;
            case FrameKind::ExitBoot:
                text += 'X';
                break;
            case FrameKind::FactoryReset:
                text += 'R';
                break;
        }
    }
    return text;
}

// Talks to the device through the project's port class, as the tool does.
class Client {
  public:
    // The write timeout is a parameter for the test in which the device stops reading and a write
    // has to fail; the others keep the default.
    explicit Client(const std::string& path, LineRate rate = LineRate(),
                    std::chrono::milliseconds write_timeout = 1000ms)
        : port_(open_port(path, PortSettings{rate, 100ms, write_timeout})) {}

    void send(const Bytes& data) { port_->write(data); }

    // Reads until count bytes have come or the deadline has passed.
    Bytes receive(std::size_t count) {
        // May return fewer bytes than asked for once the deadline has passed, so a failed
        // comparison shows what did come. Asking only for the missing bytes leaves a following
        // reply for the next call.
        Bytes got;
        const auto end = Clock::now() + kDeadline;
        while (got.size() < count && Clock::now() < end) {
            const Bytes chunk = port_->read(count - got.size());
            got.insert(got.end(), chunk.begin(), chunk.end());
        }
        return got;
    }

    // Fits only frames that get an answer. For one the device ignores it would wait out the whole
    // deadline, so those go through send.
    Bytes exchange(const Bytes& frame) {
        send(frame);
        return receive(REPLY_SIZE);
    }

    // True once a read reports the line gone.
    bool sees_line_lost() {
        // Reads repeatedly because the hang-up may come some time after the call, and replies
        // still in the line may be read first. What is read here is thrown away.
        const auto end = Clock::now() + kDeadline;
        while (Clock::now() < end) {
            try {
                port_->read(16);
            } catch (const SerialError&) {
                return true;
            }
        }
        return false;
    }

  private:
    std::shared_ptr<SerialPort> port_;
};

// A flash as the tool runs it: boot request, the packages in order, START_UPDATE, EXIT_BOOT.
void flash(Client& client, const Bytes& image) {
    EXPECT_EQ(client.exchange(boot()), reply(ACK_ENTERBOOT));
    int index = 1;
    // Packages are numbered from 1, and each is acknowledged before the next is sent. A 1000-byte
    // image goes out from offsets 0, 256, 512 and 768, the last package with 232 bytes.
    for (std::size_t offset = 0; offset < image.size(); offset += PACKAGE_FRAME, ++index) {
        const std::size_t end = std::min(image.size(), offset + PACKAGE_FRAME);
        EXPECT_EQ(client.exchange(package(index, slice(image, offset, end))),
                  reply(ACK_SENDPACKAGE))
            << "package " << index;
    }
    EXPECT_EQ(client.exchange(command(START_UPDATE)), reply(ACK_STARTUPDATE));
    EXPECT_EQ(client.exchange(command(EXIT_BOOT)), reply(ACK_EXITBOOT));
}

TEST(SimulatedDevice, TakesA1000ByteImageInTheExchangeOfTheTool) {
    SimulatedDevice device;
    const Bytes image = pattern(1000, 3);
    Client client(device.port_path());
    flash(client, image);

    // The reply to EXIT_BOOT can reach the client before the device has counted the operation, so
    // the record is read only after this wait.
    ASSERT_TRUE(device.wait_for_completion(kDeadline));
    const auto frames = device.frames();
    EXPECT_EQ(summary(frames), "B P1 P2 P3 P4 S X");
    std::vector<std::size_t> sizes;
    for (const Frame& frame : frames) {
        sizes.push_back(frame.bytes.size());
    }
    // A boot request is 2 bytes and a command 8. A package adds 9 bytes to its data: 256 + 9 =
    // 265, and the last 232 + 9 = 241.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 265, 265, 265, 241, 8, 8}));
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end(),
                               [](const Frame& a, const Frame& b) { return a.time < b.time; }));
    // Index 4 is package 4, as the boot request takes index 0.
    EXPECT_EQ(frames.at(4).bytes, package(4, slice(image, 768, 1000)));
    EXPECT_EQ(device.image(), image);
    EXPECT_EQ(device.updated_image(), image);
    EXPECT_EQ(device.errors(), std::vector<std::string>{});
    EXPECT_EQ(device.completed_operations(), 1);
}

TEST(SimulatedDevice, ServesOperationAfterOperationAcrossReopenedPorts) {
    SimulatedDevice device;
    const Bytes first = pattern(600, 1);
    const Bytes second = pattern(300, 2);
    {
        // Two operations run on this port, a factory reset and a flash. The scope then closes it,
        // so the third runs on a newly opened port while the device stays the same.
        Client client(device.port_path());
        EXPECT_EQ(client.exchange(boot()), reply(ACK_ENTERBOOT));
        EXPECT_EQ(client.exchange(command(FACTORY_RESET)), reply(ACK_FACTORYRESET));
        EXPECT_EQ(client.exchange(command(EXIT_BOOT)), reply(ACK_EXITBOOT));
        flash(client, first);
    }
    Client reopened(device.port_path());
    flash(reopened, second);

    ASSERT_TRUE(device.wait_for(
        [](const Record& record) { return record.completed_operations == 3; }, kDeadline));
    // The record of frames runs on across operations while the numbering restarts at each boot
    // request: 600 bytes make three packages, 300 make two. The image is that of the last flash
    // alone.
    EXPECT_EQ(summary(device.frames()), "B R X B P1 P2 P3 S X B P1 P2 S X");
    EXPECT_EQ(device.image(), second);
    EXPECT_EQ(device.errors(), std::vector<std::string>{});
}

// A stream written in pieces, each read by the device before the next is written, and what the
// device must make of it.
struct StreamCase {
    std::string name;
    Faults faults;
    // Each entry is one write. Where the cuts fall is part of the case, as a frame may be spread
    // over several entries or several frames share one.
    std::vector<Bytes> pieces;
    // All the bytes the device may send, in order, noise included. A refused frame adds nothing
    // here, only an entry in errors.
    Bytes replies;
    std::vector<std::string> errors;
    std::string frames;
    // What the device holds at the end; empty when no package was accepted.
    Bytes image;
};

std::vector<StreamCase> stream_cases() {
    const Bytes d1 = pattern(256, 1);
    const Bytes d2 = pattern(256, 2);
    const Bytes d3 = pattern(256, 3);
    // Shorter than a full package, which marks it as the end of the image: the device then expects
    // no further package.
    const Bytes last = pattern(200, 4);
    const Bytes p1 = package(1, d1);
    Bytes p1_bad_crc = p1;
    // The CRC ends the frame, so one flipped bit there leaves header, index and length intact and
    // only the CRC check can refuse the package.
    p1_bad_crc.back() ^= 0x01;
    Bytes start_bad_crc = command(START_UPDATE);
    // The intact frame ends in 0x8B, and 0x8B ^ 0x07 = 0x8C, the last byte quoted in the expected
    // error.
    start_bad_crc.back() ^= 0x07;
    const Bytes enter = reply(ACK_ENTERBOOT);
    const Bytes ack = reply(ACK_SENDPACKAGE);
    const Bytes started = reply(ACK_STARTUPDATE);

    // The first row cuts package 1 inside the header (1), after the index (5), after the length
    // (7), inside the data (100) and before the last CRC byte (264). In the row with the bad
    // length, 0x01 0x2C is 300, more than the 256 bytes a package holds. Rows that begin with
    // garbage end with a boot request, to show that the device finds its way back to a good frame.
    // An injected reply goes out once, before the first reply of its target kind and not before
    // the second.
    return {
        {"PackageWrittenInPieces",
         {},
         {boot(), slice(p1, 0, 1), slice(p1, 1, 5), slice(p1, 5, 7), slice(p1, 7, 100),
          slice(p1, 100, 264), slice(p1, 264, 265), command(START_UPDATE)},
         join({enter, ack, started}),
         {},
         "B P1 S",
         d1},
        {"SeveralFramesInOneWrite",
         {},
         {join({boot(), p1, package(2, last), command(START_UPDATE), command(EXIT_BOOT)})},
         join({enter, ack, ack, started, reply(ACK_EXITBOOT)}),
         {},
         "B P1 P2 S X",
         join({d1, last})},
        {"PackageWithBadCrcIsRejected",
         {},
         {boot(), p1_bad_crc, command(START_UPDATE)},
         join({enter, started}),
         {"bad CRC in package 1"},
         "B S",
         {}},
        {"OutOfOrderPackageIsRejected",
         {},
         {boot(), p1, package(3, d3), command(START_UPDATE)},
         join({enter, ack, started}),
         {"unexpected package 3 (expected 2)"},
         "B P1 P3 S",
         d1},
        {"PackageAfterTheShortLastIsRejected",
         {},
         {boot(), package(1, last), package(2, d2)},
         join({enter, ack}),
         {"unexpected package 2 (expected none after the last package 1)"},
         "B P1 P2",
         last},
        {"RepeatOfTheAcceptedPackageReplacesIt",
         {},
         {boot(), p1, package(2, d2), package(2, d3)},
         join({enter, ack, ack, ack}),
         {},
         "B P1 P2 P2",
         join({d1, d3})},
        {"BootRequestBeforeTheFirstPackageIsAnsweredAgain",
         {},
         {boot(), boot(), p1},
         join({enter, enter, ack}),
         {},
         "B B P1",
         d1},
        {"BootRequestDuringATransferRestartsIt",
         {},
         {boot(), p1, boot(), package(1, d3), command(START_UPDATE)},
         join({enter, ack, enter, ack, started}),
         {},
         "B P1 B P1 S",
         d3},
        {"BootRequestDuringATransferIgnoredWhenAsked",
         {.ignore_boot_during_transfer = true},
         {boot(), p1, boot(), package(2, last), boot(), command(START_UPDATE)},
         join({enter, ack, ack, started}),
         {},
         "B P1 B P2 B S",
         join({d1, last})},
        {"BootRequestAfterExitBootRestartsTheNumbering",
         {},
         {boot(), p1, command(EXIT_BOOT), boot(), package(1, d3)},
         join({enter, ack, reply(ACK_EXITBOOT), enter, ack}),
         {},
         "B P1 X B P1",
         d3},
        {"AnInjectedReplyGoesJustBeforeItsTarget",
         {.inject_reply = ACK_FACTORYRESET, .inject_before = ACK_SENDPACKAGE},
         {boot(), p1, package(2, last)},
         join({enter, reply(ACK_FACTORYRESET), ack, ack}),
         {},
         "B P1 P2",
         join({d1, last})},
        {"NoiseTakesTheChosenValue",
         {.stray_bytes_before_reply = 1, .reply_extra_bytes = 2, .noise_byte = 0x55},
         {boot()},
         {0x55, 0x55, 0x66, 0x32, 0x55, 0x55},
         {},
         "B",
         {}},
        {"StrayBytesAreReported",
         {},
         {{0x01, 0x02}, boot()},
         enter,
         {"stray bytes: 0x01 0x02"},
         "B",
         {}},
        {"WrongHeaderIsReported",
         {},
         {{0x55, 0x67, 0x33}, boot()},
         enter,
         {"wrong header: 0x55 0x67 0x33"},
         "B",
         {}},
        {"UnknownCommandIsReported",
         {},
         {{0x55, 0x66, 0x99}, boot()},
         enter,
         {"unknown command 0x99"},
         "B",
         {}},
        {"BadLengthIsReported",
         {},
         {{0x55, 0x66, 0x33, 0x00, 0x01, 0x01, 0x2C}, boot()},
         enter,
         {"bad length 300 in package 1"},
         "B",
         {}},
        {"CommandFrameWithBadCrcIsRejected",
         {},
         {boot(), start_bad_crc, command(EXIT_BOOT)},
         join({enter, reply(ACK_EXITBOOT)}),
         {"bad command frame: 0x55 0x66 0x34 0x00 0x01 0xAA 0xC9 0x8C"},
         "B X",
         {}},
        {"AnswersBootRequestsFromTheThird",
         {.answer_boot_from = 3},
         {boot(), boot(), boot(), p1},
         join({enter, ack}),
         {},
         "B B B P1",
         d1},
        {"DropsTheAnswerToOnePackageOnce",
         {.drop_ack_of_package = 2},
         {boot(), p1, package(2, d2), package(2, d2)},
         join({enter, ack, ack}),
         {},
         "B P1 P2 P2",
         join({d1, d2})},
        {"AnswersOnePackageTwice",
         {.duplicate_ack_of_package = 1},
         {boot(), p1, command(START_UPDATE)},
         join({enter, ack, ack, started}),
         {},
         "B P1 S",
         d1},
        {"SplitsReplies",
         {.split_replies = true, .split_pause = 1ms},
         {boot(), command(START_UPDATE)},
         join({enter, started}),
         {},
         "B S",
         {}},
        {"WritesNoiseAroundReplies",
         {.stray_bytes_before_reply = 2, .reply_extra_bytes = 3},
         {boot()},
         {0x00, 0x00, 0x55, 0x66, 0x32, 0x00, 0x00, 0x00},
         {},
         "B",
         {}},
        {"StaysSilent", {.silent = true}, {boot(), p1}, {}, {}, "B P1", d1},
    };
}

void PrintTo(const StreamCase& row, std::ostream* out) {
    *out << row.name;
}

class DeviceStream : public testing::TestWithParam<StreamCase> {};

TEST_P(DeviceStream, IsRecordedAndAnswered) {
    const StreamCase& row = GetParam();
    SimulatedDevice device(row.faults);
    Client client(device.port_path());
    // Total of the bytes sent so far. Waiting until the device has received that many keeps the
    // pieces apart; otherwise two could pile up in the line and be read as one, and the cuts would
    // test nothing.
    std::size_t written = 0;
    for (const Bytes& piece : row.pieces) {
        client.send(piece);
        written += piece.size();
        ASSERT_TRUE(device.wait_for(
            [&](const Record& record) { return record.bytes_received >= written; }, kDeadline));
    }
    // Received does not yet mean answered, so this waits for the queue of replies to empty as
    // well. The errors are compared with >=, so that a surplus one ends the wait and shows in the
    // comparison below.
    ASSERT_TRUE(device.wait_for(
        [&](const Record& record) {
            return record.replies_pending == 0 && record.errors.size() >= row.errors.size();
        },
        kDeadline));

    EXPECT_EQ(client.receive(row.replies.size()), row.replies);
    const Record record = device.record();
    // receive stops at the expected count and would not notice a surplus reply; the device's own
    // count does.
    EXPECT_EQ(record.bytes_sent, row.replies.size());
    EXPECT_EQ(record.errors, row.errors);
    EXPECT_EQ(summary(record.frames), row.frames);
    EXPECT_EQ(device.image(), row.image);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceStream, testing::ValuesIn(stream_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(SimulatedDevice, HoldsTheChosenReplyAndJoinsRepliesWhenAsked) {
    SimulatedDevice device(
        {.hold_first_reply = ACK_ENTERBOOT, .hold_for = 300ms, .replies_together = true});
    Client client(device.port_path());
    // Taken before the first write, so the time measured can only be longer than the hold, and a
    // slow machine cannot make the lower bound fail.
    const auto sent = std::chrono::steady_clock::now();
    client.send(boot());
    client.send(boot());
    EXPECT_EQ(client.receive(6), join({reply(ACK_ENTERBOOT), reply(ACK_ENTERBOOT)}));
    // The device notes its write once the write has returned, which may be after it was read.
    ASSERT_TRUE(device.wait_for([](const Record& r) { return r.replies.size() >= 2; }, kDeadline));
    const Record record = device.record();
    ASSERT_EQ(record.replies.size(), 2U);
    EXPECT_GE(record.replies[0].time - sent, 300ms);
    // Both went out in one write.
    EXPECT_EQ(record.replies[0].time, record.replies[1].time);
}

// How late the answer to a full package may come at the earliest.
struct PacingCase {
    std::string name;
    Faults faults;
    LineRate rate;
    // Only a lower bound, as a busy machine may add any delay. It sits a little under the computed
    // time: 200 ms of turnaround plus 23 ms on the line is tested as 220 ms.
    std::chrono::milliseconds at_least;
};

void PrintTo(const PacingCase& row, std::ostream* out) {
    *out << row.name;
}

class ReplyPacing : public testing::TestWithParam<PacingCase> {};

// A pseudo-terminal passes bytes on at once whatever its baud rate, so the time on the line has to
// come from the device holding back its answer.
TEST_P(ReplyPacing, HoldsTheAnswerToAPackage) {
    const PacingCase& row = GetParam();
    SimulatedDevice device(row.faults);
    Client client(device.port_path(), row.rate);
    ASSERT_EQ(client.exchange(boot()), reply(ACK_ENTERBOOT));

    const auto written = Clock::now();
    client.send(package(1, pattern(256, 5)));
    // Waits for the complete reply, so with split replies the pause between the parts counts
    // towards the elapsed time.
    const Bytes answer = client.receive(REPLY_SIZE);
    const auto elapsed = Clock::now() - written;

    EXPECT_EQ(answer, reply(ACK_SENDPACKAGE));
    EXPECT_GE(elapsed, row.at_least);
}

// 265 bytes of 10 bits take 276 ms at 9600 and 23 ms at 115200.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyPacing,
    testing::Values(PacingCase{"LineRateAt9600", {.line_rate = true}, LineRate(9600), 270ms},
                    PacingCase{"LineRateAt115200PlusTurnaround",
                               {.turnaround = 200ms, .line_rate = true},
                               LineRate(115200),
                               220ms},
                    PacingCase{"Turnaround", {.turnaround = 300ms}, LineRate(115200), 300ms},
                    PacingCase{"SplitReplies",
                               {.split_replies = true, .split_pause = 300ms},
                               LineRate(115200),
                               300ms}),
    [](const auto& info) { return info.param.name; });

class LineSettingsOfTheTool : public testing::TestWithParam<LineRate> {};

TEST_P(LineSettingsOfTheTool, AreReadThroughTheMaster) {
    SimulatedDevice device;
    // Opening the port is what applies the settings. Nothing is sent, so the device must be able
    // to report them before any frame has come.
    Client client(device.port_path(), GetParam());
    const LineSettings settings = device.line_settings();
    EXPECT_EQ(settings.baud, GetParam().baud());
    EXPECT_EQ(settings.data_bits, 8);
    EXPECT_EQ(settings.parity, 'N');
    EXPECT_EQ(settings.stop_bits, 1);
    EXPECT_TRUE(settings.raw);
    EXPECT_FALSE(settings.flow_control);
}

// The baud rate is stored with each frame on arrival, so a later change of the line must not alter
// frames already recorded.
TEST_P(LineSettingsOfTheTool, GoWithEachFrameAsItCame) {
    SimulatedDevice device;
    {
        // The answered exchange proves that the device has read the first frame before this port
        // closes and the next one changes the rate.
        Client client(device.port_path(), GetParam());
        ASSERT_EQ(client.exchange(boot()), reply(ACK_ENTERBOOT));
    }
    {
        // 19200 is none of the rates the suite runs with, so the two frames must differ in every
        // instance.
        Client client(device.port_path(), LineRate(19200));
        ASSERT_EQ(client.exchange(boot()), reply(ACK_ENTERBOOT));
    }
    const std::vector<Frame> frames = device.frames();
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].baud, GetParam().baud());
    EXPECT_EQ(frames[1].baud, 19200);
}

INSTANTIATE_TEST_SUITE_P(Rates, LineSettingsOfTheTool,
                         testing::Values(LineRate(9600), LineRate(115200), LineRate(921600)));

// A bootloader busy after package 1 (erasing, say) does not hear a package that starts sooner
// than its pause after the start of package 1; the same package sent after the pause is heard.
TEST(SimulatedDevice, HearsNoPackageSoonerThanItsPauseAfterPackage1) {
    // The expected error text below spells this out as 300 ms, so both have to change together.
    constexpr auto kBusy = 300ms;
    SimulatedDevice device(Faults{.busy_after_first_package = kBusy});
    Client client(device.port_path());
    const Bytes d1 = pattern(256, 1);
    const Bytes d2 = pattern(256, 2);
    ASSERT_EQ(client.exchange(boot()), reply(ACK_ENTERBOOT));
    // Taken before package 1 is written, and so no later than the moment the device starts
    // counting its pause by; the 200 ms added below make up for the difference.
    const auto first_sent = Clock::now();
    ASSERT_EQ(client.exchange(package(1, d1)), reply(ACK_SENDPACKAGE));

    // Sent without waiting for a reply, since none is due. It has to arrive within the pause, so
    // it follows straight after the answer to package 1.
    client.send(package(2, d2));
    ASSERT_TRUE(device.wait_for_errors(1, kDeadline));
    EXPECT_TRUE(std::regex_match(
        device.errors().front(),
        std::regex(
            R"(package 2 came \d+ ms after the start of package 1; the device needs 300 ms)")))
        << device.errors().front();
    EXPECT_EQ(device.image(), d1);

    // Well past the pause, however late the device read package 1.
    std::this_thread::sleep_until(first_sent + kBusy + 200ms);
    EXPECT_EQ(client.exchange(package(2, d2)), reply(ACK_SENDPACKAGE));
    EXPECT_EQ(device.image(), join({d1, d2}));
    // The package that came too soon is still listed as a frame, hence P2 twice, though it changed
    // neither the image nor the expected number.
    EXPECT_EQ(summary(device.frames()), "B P1 P2 P2");
    EXPECT_EQ(device.errors().size(), 1U);
}

// While held the device answers nothing, a reply it had queued included, and answers again once
// released: a reply that was not dropped would come before the next one.
TEST(SimulatedDevice, AnswersNothingWhileHeld) {
    // Delaying the first reply by 200 ms leaves a queued answer for hold_answers to drop; without
    // the delay it could be gone before the test gets there.
    SimulatedDevice device(Faults{.hold_first_reply = ACK_ENTERBOOT, .hold_for = 200ms});
    Client client(device.port_path());
    client.send(boot());
    ASSERT_TRUE(device.wait_for([](const Record& r) { return r.replies_pending > 0; }, kDeadline));
    device.hold_answers(true);
    ASSERT_TRUE(device.wait_for([](const Record& r) { return r.replies_pending == 0; }, kDeadline));
    // This request arrives while answers are held. It is recorded as a frame but must get no
    // reply, neither now nor after the release.
    client.send(boot());
    // Counted once the device has handled what it read.
    ASSERT_TRUE(device.wait_for([](const Record& r) { return r.bytes_received == 4; }, kDeadline));

    device.hold_answers(false);
    // Either of the two earlier boot answers, had it survived, would be read here in place of the
    // reply to START_UPDATE.
    EXPECT_EQ(client.exchange(command(START_UPDATE)), reply(ACK_STARTUPDATE));
    ASSERT_TRUE(device.wait_for([](const Record& r) { return !r.replies.empty(); }, kDeadline));
    EXPECT_EQ(summary(device.frames()), "B B S");
    EXPECT_EQ(device.record().replies.size(), 1U);
}

TEST(SimulatedDevice, StopsReadingAfterAPackageSoThatWritesBlock) {
    SimulatedDevice device(Faults{.stop_reading_after_package = 1});
    Client client(device.port_path(), LineRate(115200), 500ms);
    ASSERT_EQ(client.exchange(boot()), reply(ACK_ENTERBOOT));
    ASSERT_EQ(client.exchange(package(1, pattern(256, 6))), reply(ACK_SENDPACKAGE));

    // One MiB is far more than the line buffers. A small write would fit into the buffer and
    // succeed although nobody reads.
    EXPECT_THROW(client.send(Bytes(1 << 20)), SerialError);
    EXPECT_EQ(summary(device.frames()), "B P1");
}

// The line goes down in two ways: by a fault set beforehand, where the test goes on to send
// package 2, or by a call to vanish() while the device is running.
struct VanishCase {
    std::string name;
    Faults faults;
    bool asked;  // vanish() called after package 1
};

void PrintTo(const VanishCase& row, std::ostream* out) {
    *out << row.name;
}

class Vanishing : public testing::TestWithParam<VanishCase> {};

TEST_P(Vanishing, HangsUpTheLineAfterAnsweringPackage1) {
    SimulatedDevice device(GetParam().faults);
    Client client(device.port_path());
    ASSERT_EQ(client.exchange(boot()), reply(ACK_ENTERBOOT));
    // Both rows require this answer first, so the line must not go down before package 1 has been
    // acknowledged.
    ASSERT_EQ(client.exchange(package(1, pattern(256, 7))), reply(ACK_SENDPACKAGE));
    if (GetParam().asked) {
        device.vanish();
    } else {
        client.send(package(2, pattern(256, 8)));
    }
    EXPECT_TRUE(client.sees_line_lost());
    // The path itself must be unusable afterwards: a device that merely dropped the session could
    // still be opened again.
    EXPECT_THROW(open_port(device.port_path(), PortSettings{}), SerialError);
}

INSTANTIATE_TEST_SUITE_P(Cases, Vanishing,
                         testing::Values(VanishCase{"AsAFault", {.vanish_after_package = 1}, false},
                                         VanishCase{"OnRequest", {}, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brindle::devsim
