// The Win32 port layer, run under Wine on two COM ports joined back to back (brindle-pty-bridge
// on the Linux side; scripts/windows-test.sh links them and names them in BRINDLE_TEST_LOOP_A and
// BRINDLE_TEST_LOOP_B). Each port writes what the other reads.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

#include "base/win32_text.h"
#include "port/port_factory.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// An unset and an empty variable are treated alike. The throw happens while the fixture is being
// built, where GoogleTest by default reports it as a failure of that test.
std::string from_environment(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(variable) +
                                 " names no port: scripts/windows-test.sh sets it");
    }
    return value;
}

// Reads until count bytes have arrived or the deadline passes.
Bytes read_count(SerialPort& port, std::size_t count, std::chrono::milliseconds deadline = 20s) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Each read asks just for what is still missing, so surplus bytes stay in the port for a later
    // in_waiting or read to reveal. On a passed deadline the result is short, and the caller's
    // comparison fails.
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        const Bytes chunk = port.read(count - got.size());
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    return got;
}

Bytes every_byte_value() {
    Bytes bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// Both ports outlive the single test and are shared by all tests of this fixture, so bytes left on
// the line by one can reach the next, and two of these tests must not run at the same time.
class LoopTest : public testing::Test {
  protected:
    const std::string our_name = from_environment("BRINDLE_TEST_LOOP_A");
    const std::string their_name = from_environment("BRINDLE_TEST_LOOP_B");

    static std::shared_ptr<SerialPort> open_port(const std::string& name,
                                                 LineRate rate = LineRate()) {
        return brindle::open_port(name, PortSettings{rate, 100ms, 1000ms});
    }
};

class Rates : public LoopTest, public testing::WithParamInterface<LineRate> {};

TEST_P(Rates, EveryByteValuePassesUnchangedBothWays) {
    auto ours = open_port(our_name, GetParam());
    auto theirs = open_port(their_name, GetParam());
    const Bytes forward = every_byte_value();
    // The reverse order, 0xFF down to 0x00, makes the two directions differ, so bytes echoed back
    // to their sender cannot pass for the other side's data.
    const Bytes backward(forward.rbegin(), forward.rend());

    ours->write(forward);
    EXPECT_EQ(read_count(*theirs, forward.size()), forward);
    theirs->write(backward);
    ASSERT_TRUE(ours->wait_readable(10s));
    EXPECT_EQ(read_count(*ours, backward.size()), backward);
    // Nothing may remain on either side: an added or doubled byte would still be waiting here,
    // since read_count stops at the expected number.
    EXPECT_EQ(ours->in_waiting(), 0U);
    EXPECT_EQ(theirs->in_waiting(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Line, Rates,
                         testing::Values(LineRate(9600), LineRate(115200), LineRate(921600)));

TEST_F(LoopTest, BytesWaitingAreCountedAndReadOnce) {
    auto ours = open_port(our_name);
    auto theirs = open_port(their_name);
    const Bytes reply{0x55, 0x66, 0x33};
    theirs->write(reply);
    ASSERT_TRUE(ours->wait_readable(10s));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // wait_readable may return as soon as the first of the three bytes is there, so the count is
    // polled until all have arrived or the time is up.
    while (ours->in_waiting() < reply.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(ours->in_waiting(), reply.size());
    // Taking two of three bytes must leave 0x33 for the next read, which returns that one byte
    // although it asks for 16.
    EXPECT_EQ(ours->read(2), Bytes(reply.begin(), reply.begin() + 2));
    EXPECT_EQ(ours->read(16), Bytes{reply[2]});
    EXPECT_TRUE(ours->read(16).empty());
    EXPECT_FALSE(ours->wait_readable(20ms));
}

TEST_F(LoopTest, FramesFromTwoWritersArriveWhole) {
    auto ours = open_port(our_name, LineRate(921600));
    auto theirs = open_port(their_name, LineRate(921600));
    constexpr int kFramesEach = 200;
    constexpr std::size_t kFrameSize = 265;
    // Both threads run this on the same port at once. A frame consists of a single repeated value,
    // so a piece of the other writer's frame inside it shows.
    auto writer = [&](std::uint8_t tag) {
        const Bytes frame(kFrameSize, tag);
        for (int i = 0; i < kFramesEach; ++i) {
            ours->write(frame);
        }
    };
    Bytes received;
    // The reader starts before the writers: 2 x 200 x 265 = 106000 bytes could otherwise fill the
    // buffers and make a write time out. It alone touches received until it is joined.
    std::thread reader([&] { received = read_count(*theirs, 2 * kFramesEach * kFrameSize, 60s); });
    std::thread first(writer, 0xAA);
    std::thread second(writer, 0x55);
    first.join();
    second.join();
    reader.join();
    // A full count is needed before the loop below, which cuts out whole frames of 265 bytes and
    // would run past the end of a shorter result.
    ASSERT_EQ(received.size(), 2 * kFramesEach * kFrameSize);
    std::map<std::uint8_t, int> frames;
    for (std::size_t at = 0; at < received.size(); at += kFrameSize) {
        const Bytes frame(received.begin() + static_cast<long>(at),
                          received.begin() + static_cast<long>(at + kFrameSize));
        // Frames begin at offsets 0, 265, 530 and so on if each write went out whole. Comparing
        // with the frame's own first byte accepts any order of the two writers but no mixture.
        ASSERT_EQ(frame, Bytes(kFrameSize, frame[0])) << "frame at offset " << at << " is mixed";
        ++frames[frame[0]];
    }
    EXPECT_EQ(frames[0xAA], kFramesEach);
    EXPECT_EQ(frames[0x55], kFramesEach);
}

TEST_F(LoopTest, WriteToAPeerThatStopsReadingFailsWithinTheTimeOut) {
    auto ours = open_port(our_name);
    const Bytes frame(265, 0x42);
    const auto start = std::chrono::steady_clock::now();
    try {
        // Nobody reads the other port, so the buffers in between fill up. The 26.5 million bytes
        // of the full loop are a bound meant not to be reached.
        for (int i = 0; i < 100000; ++i) {
            ours->write(frame);
        }
        FAIL() << "writes never blocked";
    } catch (const SerialError& error) {
        EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    ours->close();
    // Leave the line empty for the next test: take what the buffers still hold until it is quiet.
    auto theirs = open_port(their_name);
    // One empty read may be a mere gap in what the bridge passes on, so five in a row are
    // required; any bytes set the count back to 0.
    for (int quiet_reads = 0; quiet_reads < 5;) {
        quiet_reads = theirs->read(4096).empty() ? quiet_reads + 1 : 0;
    }
}

TEST_F(LoopTest, CloseIsFinalAndIdempotent) {
    auto ours = open_port(our_name);
    ours->close();
    ours->close();
    EXPECT_FALSE(ours->is_open());
    EXPECT_THROW(ours->write(Bytes{0x10, 0x66}), SerialError);
    EXPECT_THROW(ours->read(1), SerialError);
    EXPECT_THROW(ours->in_waiting(), SerialError);
    // The port is free again.
    EXPECT_NO_THROW(open_port(our_name));
}

TEST_F(LoopTest, CloseWakesAThreadWaitingForBytes) {
    auto ours = open_port(our_name);
    // The thread uses ours by reference, so it must be joined before the test returns. The 60 s
    // wait is far longer than the 10 s allowed below, so a close that failed to wake it would
    // show.
    std::thread waiter([&] { EXPECT_FALSE(ours->wait_readable(60s)); });
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    ours->close();
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(LoopTest, BytesLeftFromBeforeTheOpenAreDropped) {
    auto theirs = open_port(their_name);
    {
        auto ours = open_port(our_name);
        theirs->write(Bytes{0x01, 0x02, 0x03});
        // Waits for the bytes but leaves them unread, so the port closes at the end of this block
        // with input still pending. Together with the two bytes sent while it is closed, the next
        // open has two sorts of leftovers to drop.
        ASSERT_TRUE(ours->wait_readable(10s));
    }
    // Bytes sent while the port is closed: the bridge passes them on within milliseconds; the
    // pause is generous so that they are surely waiting when the port opens.
    theirs->write(Bytes{0x04, 0x05});
    std::this_thread::sleep_for(1s);
    auto ours = open_port(our_name);
    theirs->write(Bytes{0x55, 0x66, 0x32});
    // Any survivor would come first, putting 0x01 or 0x04 where 0x55 is expected.
    EXPECT_EQ(read_count(*ours, 3, 10s), (Bytes{0x55, 0x66, 0x32}));
    EXPECT_TRUE(ours->read(16).empty());
}

TEST(OpenFailure, CarriesThePortNameAndTheSystemsText) {
    try {
        open_port("COM99", PortSettings{});
        FAIL() << "open succeeded";
    } catch (const SerialError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("COM99: "), std::string::npos) << text;
        // The Windows codes are unsigned long while error_number is a signed int; the cast keeps
        // the comparison between like types.
        EXPECT_EQ(static_cast<unsigned long>(error.error_number()), ERROR_FILE_NOT_FOUND) << text;
        // The expected words are asked of the system at run time, so the test does not depend on
        // its language.
        EXPECT_NE(text.find(system_text(ERROR_FILE_NOT_FOUND)), std::string::npos) << text;
    }
}

TEST(PortDevicePath, NamesTheWin32DeviceOfABareComPort) {
    EXPECT_EQ(port_device_path("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(port_device_path("COM12"), "\\\\.\\COM12");
    EXPECT_EQ(port_device_path("\\\\.\\COM12"), "\\\\.\\COM12");
}

// Windows ends its message texts with a full stop and a line break, which would split an error
// message that goes on after them.
TEST(SystemText, IsTheSystemsOwnWordsWithoutTheFullStop) {
    const std::string text = system_text(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace brindle
