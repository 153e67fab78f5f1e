/*
 * Opens and closes a serial port through the engine's parts, with a pseudo-terminal as the line
 * and a recording front end in place of the window. A test chooses a port and a rate, calls
 * connect(), and reads the result from the engine's port handle, the line settings at the far end
 * and the recorded events. cleanup() acts on the port that connect() left behind, so what it
 * reports depends on whether that port is still open.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include "devsim/pty_pair.h"
#include "testing/engine_parts.h"
#include "testing/recording_front_end.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using testing::Event;
using testing::RecordingFrontEnd;

class Connection : public ::testing::Test {
  protected:
    PtyPair pty;
    RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    void choose(const std::string& port, int rate = 115200) {
        // Keeps the whole text of the choice beside the name taken from it: a failure is reported
        // with the first, while the second is what gets opened.
        engine.operation.port = {port, port_name_of(port)};
        engine.operation.rate = *LineRate::of(rate);
    }
};

TEST_F(Connection, OpensTheChosenPortAtTheChosenRateEightNoneOne) {
    choose(pty.slave_path() + " - Simulated device (Test) [PTY]", 921600);
    ASSERT_TRUE(engine.connect());
    ASSERT_TRUE(engine.port() && engine.port()->is_open());
    // On Linux the master side reads the slave's settings, so what the engine set on its end shows
    // here.
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master_fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B921600));
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(front.events().empty());
}

TEST_F(Connection, ARefusedPortIsReportedWithTheSystemsTextAndKeepsTheEarlierHandle) {
    choose(pty.slave_path());
    ASSERT_TRUE(engine.connect());
    const auto earlier = engine.port();

    // The same port a second time: the line is held.
    EXPECT_FALSE(engine.connect());
    EXPECT_EQ(
        front.events().back(),
        (Event{"log",
               "Failed to connect to " + pty.slave_path() + ": cannot open " + pty.slave_path() +
                   ": Device or resource busy (another program holds the port)",
               "error",
               {}}));
    EXPECT_EQ(engine.port(), earlier);

    choose("/dev/ttyNOSUCH7 - Gone");
    EXPECT_FALSE(engine.connect());
    EXPECT_EQ(front.events().back().text,
              "Failed to connect to /dev/ttyNOSUCH7 - Gone: cannot open /dev/ttyNOSUCH7: No such "
              "file or directory");
    EXPECT_EQ(engine.port(), earlier);
}

TEST_F(Connection, CleanupClosesAnOpenPortAfterItsPauseThenGivesTheControlsBack) {
    engine.timing.cleanup_pause = 300ms;
    choose(pty.slave_path());
    ASSERT_TRUE(engine.connect());
    const auto start = std::chrono::steady_clock::now();
    engine.cleanup();
    // cleanup() returns before the port closes, so the pause must run without holding up the
    // caller.
    EXPECT_TRUE(engine.port()->is_open()) << "closed before its pause";
    ASSERT_TRUE(front.wait_for_enable());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(engine.port()->is_open());
    EXPECT_EQ(front.events(), (std::vector<Event>{{"log", "Serial port closed", "info", {}},
                                                  {"enable", "", "", {}}}));
}

TEST_F(Connection, CleanupWithoutAnOpenPortOnlyGivesTheControlsBack) {
    engine.cleanup();
    // The second round has a port handle, but a closed one; it must count the same as no port,
    // without a "Serial port closed" line.
    choose(pty.slave_path());
    ASSERT_TRUE(engine.connect());
    engine.port()->close();
    engine.cleanup();
    EXPECT_EQ(front.events(), (std::vector<Event>{{"enable", "", "", {}}, {"enable", "", "", {}}}));
}

}  // namespace
}  // namespace brindle
