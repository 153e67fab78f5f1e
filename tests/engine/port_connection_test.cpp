/*
 * Checks how the operator's choice of port and rate becomes an open serial line, and how clean-up
 * closes it again. The choice is first split into a port name and a number; the connection tests
 * then open one end of a pseudo-terminal pair and inspect the line settings from the other.
 * Results are read from the engine's port handle and its recorded events. Clean-up works after a
 * pause, so tests of an open port wait for the controls to come back.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include "engine/port_choice.h"
#include "recording_engine.h"
#include "testing/pty_pair.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using testing::Event;
using testing::RecordingEngine;

// Text after the first dash is dropped along with the blank before it, even if more dashes follow.
// A rate must be a number from end to end: "9600 " with its trailing blank gives 0, as does an
// empty text.
TEST(PortChoice, ThePortNameIsTheTextBeforeTheFirstDash) {
    EXPECT_EQ(port_name_of("COM3 - USB Serial Port (COM3) (Acme) [USB]"), "COM3");
    EXPECT_EQ(port_name_of("COM3"), "COM3");
    EXPECT_EQ(port_name_of("/dev/ttyUSB0 - FT232R - USB UART"), "/dev/ttyUSB0");
    EXPECT_EQ(parse_rate("115200"), 115200);
    EXPECT_EQ(parse_rate("9600 "), 0);
    EXPECT_EQ(parse_rate("fast"), 0);
    EXPECT_EQ(parse_rate(""), 0);
}

class Connection : public ::testing::Test {
  protected:
    // Declared before the engine, so it is destroyed after it and the terminal pair outlives the
    // port opened on it.
    PtyPair pty;
    RecordingEngine engine;
    void choose(const std::string& port, const std::string& rate = "115200") {
        engine.set_choices({port, rate, "", "flash"});
    }
};

TEST_F(Connection, OpensTheChosenPortAtTheChosenRateEightNoneOne) {
    choose(pty.slave_path() + " - Simulated device (Test) [PTY]", "921600");
    ASSERT_TRUE(engine.connect_serial());
    ASSERT_TRUE(engine.port() && engine.port()->is_open());
    termios tio{};
    // On Linux the master end of a pseudo-terminal reports the settings made through the slave
    // end.
    ASSERT_EQ(::tcgetattr(pty.master_fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B921600));
    // The mask keeps the size, parity, stop-bit and flow-control flags; a result of CS8 alone
    // means eight bits, no parity, one stop bit and no hardware flow control.
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(engine.events().empty());
}

TEST_F(Connection, ARefusedPortIsReportedWithTheSystemsTextAndKeepsTheEarlierHandle) {
    choose(pty.slave_path());
    ASSERT_TRUE(engine.connect_serial());
    const auto earlier = engine.port();

    // The same port a second time: the line is held.
    EXPECT_FALSE(engine.connect_serial());
    EXPECT_EQ(
        engine.events().back(),
        (Event{"log",
               "Failed to connect to " + pty.slave_path() + ": cannot open " + pty.slave_path() +
                   ": Device or resource busy (another program holds the port)",
               "red",
               {}}));
    EXPECT_EQ(engine.port(), earlier);

    choose("/dev/ttyNOSUCH7 - Gone");
    EXPECT_FALSE(engine.connect_serial());
    // The message quotes the whole choice first, then only the port name that was opened.
    EXPECT_EQ(engine.events().back().text,
              "Failed to connect to /dev/ttyNOSUCH7 - Gone: cannot open /dev/ttyNOSUCH7: No such "
              "file or directory");
    EXPECT_EQ(engine.port(), earlier);
}

TEST_F(Connection, CleanupClosesAnOpenPortAfterItsPauseThenGivesTheControlsBack) {
    engine.timing.cleanup_pause = 300ms;
    choose(pty.slave_path());
    ASSERT_TRUE(engine.connect_serial());
    const auto start = std::chrono::steady_clock::now();
    engine.cleanup();
    // Cleanup has to return before its pause is over; had it waited, the port would already be
    // closed here.
    EXPECT_TRUE(engine.port()->is_open()) << "closed before its pause";
    ASSERT_TRUE(engine.wait_for_enable());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(engine.port()->is_open());
    EXPECT_EQ(engine.events(), (std::vector<Event>{{"log", "Serial port closed", "blue", {}},
                                                   {"enable", "", "", {}}}));
}

// Covers both ways of having no open port: none was ever opened, and one was opened but closed
// already. Each call gives the controls back before it returns, without a closing line.
TEST_F(Connection, CleanupWithoutAnOpenPortOnlyGivesTheControlsBack) {
    engine.cleanup();
    choose(pty.slave_path());
    ASSERT_TRUE(engine.connect_serial());
    engine.port()->close();
    engine.cleanup();
    EXPECT_EQ(engine.events(),
              (std::vector<Event>{{"enable", "", "", {}}, {"enable", "", "", {}}}));
}

}  // namespace
}  // namespace brindle
