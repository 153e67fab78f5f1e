/*
 * Opens serial ports on the slave side of a pseudo-terminal pair, while the test plays the
 * attached device through the master side. Bytes written to one side are expected on the other,
 * and the terminal settings made by the open are read back through the master. The fixture owns
 * the pair, and the port a test opens is a local of the test body, so it is released before the
 * pair is. Further cases cover time-outs, a vanished device, closing, leftover input and the texts
 * of failed opens.
 */
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "devsim/pty_pair.h"
#include "port/port_factory.h"
#include "tests/support/line_reading.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using brindle::testing::Bytes;
using brindle::testing::expect_frames_of_two_writers_whole;
using brindle::testing::read_master;
using brindle::testing::read_port;

class SerialPortTest : public ::testing::Test {
  protected:
    PtyPair pty;
    // Hides the free function of the same name inside the fixture's tests, hence the qualified
    // call. The 1000 ms is the write time-out that the blocked-writer test runs into.
    std::shared_ptr<SerialPort> open_port(LineRate rate = LineRate()) {
        return brindle::open_port(pty.slave_path(), PortSettings{rate, 100ms, 1000ms});
    }
};

class LineSettings : public SerialPortTest, public ::testing::WithParamInterface<LineRate> {};

TEST_P(LineSettings, AreRawEightNoneOneWithoutFlowControl) {
    // termios reports a speed as a code, which on Linux is not the baud number itself, so the
    // expected code is looked up. A rate added to the instantiation needs an entry here too, or
    // at() throws.
    static const std::map<int, speed_t> speeds = {
        {9600, B9600}, {115200, B115200}, {921600, B921600}};
    auto port = open_port(GetParam());
    termios tio{};
    // On Linux, asking the master for its attributes gives those of the slave, so the test sees
    // what the open set without a second descriptor on the port.
    ASSERT_EQ(::tcgetattr(pty.master_fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), speeds.at(GetParam().baud()));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    // Each of these flags would alter binary input: ICRNL turns 0x0D into 0x0A, ISTRIP turns 0xFF
    // into 0x7F, and IXON takes 0x11 and 0x13 as flow control instead of data.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0U);
    // ICANON would hold input back until a line ends, ECHO would send the device its own bytes,
    // and ISIG would turn a byte such as 0x03 into a signal.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(tio.c_oflag & OPOST, 0U);
}

INSTANTIATE_TEST_SUITE_P(Rates, LineSettings,
                         ::testing::Values(LineRate(9600), LineRate(115200), LineRate(921600)));

TEST_F(SerialPortTest, BytesAReadTerminalWouldChangePassUnchanged) {
    auto port = open_port();
    const Bytes awkward{0x03, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0x00, 0xFF, 0x04, 0x1A};
    port->write(awkward);
    EXPECT_EQ(read_master(pty.master_fd(), awkward.size()), awkward);

    ASSERT_EQ(::write(pty.master_fd(), awkward.data(), awkward.size()),
              static_cast<ssize_t>(awkward.size()));
    ASSERT_TRUE(port->wait_readable(5s));
    Bytes got;
    // A read may return fewer bytes than were sent, so the chunks are joined until the count is
    // reached. An empty chunk ends the test, which keeps lost bytes from turning this into an
    // endless loop.
    while (got.size() < awkward.size()) {
        const Bytes chunk = port->read(64);
        ASSERT_FALSE(chunk.empty());
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(got, awkward);
    EXPECT_EQ(port->in_waiting(), 0U);
}

TEST_F(SerialPortTest, ReadReturnsNothingWhenTheLineIsQuiet) {
    auto port = open_port();
    // Silence is not an error: the read comes back empty and the wait comes back false, and
    // neither throws.
    EXPECT_TRUE(port->read(16).empty());
    EXPECT_FALSE(port->wait_readable(20ms));
}

TEST_F(SerialPortTest, FramesFromTwoWritersArriveWhole) {
    auto port = open_port(LineRate(921600));
    expect_frames_of_two_writers_whole(*port, pty.master_fd(), 200, 0xAA, 0x55);
}

TEST_F(SerialPortTest, WriteToAPeerThatStoppedReadingFailsWithinTheTimeOut) {
    auto port = open_port();
    const Bytes frame(265, 0x42);
    const auto start = std::chrono::steady_clock::now();
    try {
        // The count is just an upper bound: 100000 frames of 265 bytes are 26.5 million bytes, far
        // beyond what the terminal buffers hold, so a write must block long before the loop ends.
        for (int i = 0; i < 100000; ++i) {
            port->write(frame);
        }
        FAIL() << "writes never blocked";
    } catch (const SerialError& error) {
        EXPECT_NE(std::string(error.what()).find("timed out"), std::string::npos) << error.what();
    }
    // Filling the buffers is quick; the one blocked write gives up after its 1 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(SerialPortTest, ReadAndWriteFailAfterTheDeviceVanished) {
    auto port = open_port();
    pty.close_master();
    // The hang-up may surface in the wait or in the read after it, so both stand in one statement
    // and either may throw.
    EXPECT_THROW(
        {
            port->wait_readable(1s);
            port->read(16);
        },
        SerialError);
}

TEST_F(SerialPortTest, CloseIsFinalAndIdempotent) {
    auto port = open_port();
    port->close();
    port->close();
    EXPECT_FALSE(port->is_open());
    EXPECT_THROW(port->write(Bytes{0x10, 0x66}), SerialError);
    EXPECT_THROW(port->read(1), SerialError);
    EXPECT_THROW(port->in_waiting(), SerialError);
    // The line is free again.
    EXPECT_NO_THROW(open_port());
}

TEST_F(SerialPortTest, CloseWakesAThreadWaitingForBytes) {
    auto port = open_port();
    // The wait is allowed 60 s but the test allows 10 s, so passing means that close ended the
    // wait. The woken call reports false instead of throwing.
    std::thread waiter([&] { EXPECT_FALSE(port->wait_readable(60s)); });
    // Gives the waiter time to get into wait_readable, so that close meets a thread already
    // blocked there.
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    port->close();
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(SerialPortTest, ASecondOpenOfTheSamePortIsRefusedAsBusy) {
    // The first port must stay held in a variable: were it released, the second open would find
    // the line free.
    auto port = open_port();
    try {
        open_port();
        FAIL() << "second open succeeded";
    } catch (const SerialError& error) {
        EXPECT_NE(std::string(error.what()).find("Device or resource busy"), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find(pty.slave_path()), std::string::npos);
    }
}

struct LeftInput {
    const char* name;
    bool opened_before;  // an earlier open of ours read the line, then closed
    Bytes left;          // written to the line while no port of ours was open
};

void PrintTo(const LeftInput& c, std::ostream* out) {
    *out << c.name;
}

class InputLeftBeforeTheOpen : public SerialPortTest,
                               public ::testing::WithParamInterface<LeftInput> {};

TEST_P(InputLeftBeforeTheOpen, IsNeverRead) {
    const int master = pty.master_fd();
    if (GetParam().opened_before) {
        // This port is released at the end of the block, so the bytes written next arrive while
        // the line is closed. Reading the three bytes first shows they are not part of what is
        // left over.
        auto earlier = open_port();
        ASSERT_EQ(::write(master, "\x01\x02\x03", 3), 3);
        ASSERT_EQ(read_port(*earlier, 3), (Bytes{0x01, 0x02, 0x03}));
    }
    const Bytes& left = GetParam().left;
    ASSERT_EQ(::write(master, left.data(), left.size()), static_cast<ssize_t>(left.size()));
    // The kernel hands the master's bytes on to the slave's input a moment after the write.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (pty.slave_input_waiting() < left.size() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    // Without this the case could pass for the wrong reason: the open would find nothing to drop,
    // or the bytes could arrive after it.
    ASSERT_EQ(pty.slave_input_waiting(), left.size());

    auto port = open_port();
    const Bytes reply{0x55, 0x66, 0x32};
    ASSERT_EQ(::write(master, reply.data(), reply.size()), 3);
    // If the left bytes 0x55 0x66 survived the open, the first three bytes read would be 0x55 0x66
    // 0x55 instead of the reply. The reply itself is sent after the open has returned and must not
    // be dropped.
    EXPECT_EQ(read_port(*port, reply.size()), reply);
    EXPECT_TRUE(port->read(16).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputLeftBeforeTheOpen,
    ::testing::Values(LeftInput{"AReplyBeforeTheFirstOpen", false, {0x55, 0x66, 0x35}},
                      LeftInput{"AReplyHeaderWhileThePortWasClosed", true, {0x55, 0x66}},
                      LeftInput{"NoiseWhileThePortWasClosed", true, {0x04, 0x05}}),
    [](const auto& info) { return std::string(info.param.name); });

// One open that must fail; text is a fragment looked for in the message, not the whole of it.
struct OpenFailure {
    const char* name;
    std::string path;
    const char* text;
};

void PrintTo(const OpenFailure& c, std::ostream* out) {
    *out << c.name;
}

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, CarryThePortNameAndTheSystemsText) {
    try {
        open_port(GetParam().path, PortSettings{});
        FAIL() << "open succeeded";
    } catch (const SerialError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find(GetParam().text), std::string::npos) << text;
        // The message must give the resolved path: for the bare "ttyNOSUCHPORT9" that is
        // "/dev/ttyNOSUCHPORT9".
        EXPECT_NE(text.find(port_device_path(GetParam().path)), std::string::npos) << text;
    }
}

// "/dev/null" exists but refuses terminal requests, which gives the system's text for ENOTTY. The
// multiplexer does answer as a terminal, so its refusal carries a text of the port layer's own.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        OpenFailure{"MissingPath", "/dev/ttyNOSUCHPORT9", "No such file or directory"},
        OpenFailure{"BareNameMeansDev", "ttyNOSUCHPORT9", "No such file or directory"},
        OpenFailure{"NotATerminal", "/dev/null", "Inappropriate ioctl for device"},
        OpenFailure{"ThePseudoTerminalMultiplexer", "/dev/ptmx",
                    "not a serial line, it is the pseudo-terminal multiplexer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortDevicePath, PrefixesBareNames) {
    EXPECT_EQ(port_device_path("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(port_device_path("/dev/pts/3"), "/dev/pts/3");
}

}  // namespace
}  // namespace brindle
