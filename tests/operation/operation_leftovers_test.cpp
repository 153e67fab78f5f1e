// Nothing of an earlier operation is read by the next one: neither a reply the reader had begun
// nor bytes that reached the line while the port was closed. The test plays the bootloader by hand
// on a pseudo-terminal, so that it decides every byte the tool reads and when.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "devsim/pty_pair.h"
#include "protocol/frames.h"
#include "testing/engine_probe.h"
#include "testing/recording_front_end.h"

namespace brindle::testing {
namespace {

using namespace std::chrono_literals;

// The master side of the line, played as the bootloader.
class HandPlayedBootloader {
  public:
    explicit HandPlayedBootloader(PtyPair& line) : line_(line) {}

    // Reads until frame has come; what came before it (boot requests sent again meanwhile) is
    // passed over.
    bool await(std::span<const std::uint8_t> frame, std::chrono::milliseconds deadline = 20s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto at = std::search(seen_.begin(), seen_.end(), frame.begin(), frame.end());
            if (at != seen_.end()) {
                seen_.erase(seen_.begin(), at + static_cast<long>(frame.size()));
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            pollfd pfd{line_.master_fd(), POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) {
                continue;
            }
            std::uint8_t chunk[1024];
            const ssize_t n = ::read(line_.master_fd(), chunk, sizeof chunk);
            if (n <= 0) {
                return false;
            }
            seen_.insert(seen_.end(), chunk, chunk + n);
        }
    }

    // One write, which the tool reads in one piece.
    void send(const Bytes& bytes) {
        ASSERT_EQ(::write(line_.master_fd(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Bytes sent now wait on the line, unread, as they would for a port opened later.
    void leave_on_line(const Bytes& bytes) {
        send(bytes);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (line_.slave_input_waiting() < bytes.size() &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(line_.slave_input_waiting(), bytes.size());
    }

    // A factory reset to its end: the boot request answered with boot_answer, the reset
    // acknowledged, the exit answered with last_reply.
    void play_reset(const Bytes& boot_answer, const Bytes& last_reply) {
        ASSERT_TRUE(await(boot_request()));
        send(boot_answer);
        ASSERT_TRUE(await(prepare_command(FACTORY_RESET)));
        send({FRAMEHI, FRAMELO, ACK_FACTORYRESET});
        ASSERT_TRUE(await(prepare_command(EXIT_BOOT)));
        send(last_reply);
    }

  private:
    PtyPair& line_;
    Bytes seen_;
};

struct Leftover {
    const char* name;
    Bytes first_last_reply;  // how the device answers the first operation's exit
    Bytes between;           // reaches the line while no operation holds the port
    Bytes boot_answer;       // how the device answers the second operation's boot request
};

void PrintTo(const Leftover& c, std::ostream* out) {
    *out << c.name;
}

class LeftFromAnEarlierOperation : public ::testing::TestWithParam<Leftover> {
  protected:
    void SetUp() override {
        EngineProbe(engine).timing() = fast_timing();
        front.set_choices(
            {pty.slave_path(), LineRate::of(115200), "", OperationKind::factory_reset});
    }

    PtyPair pty;
    HandPlayedBootloader device{pty};
    RecordingFrontEnd front;
    FlashEngine& engine = front.engine;
};

TEST_P(LeftFromAnEarlierOperation, IsNotReadByTheNext) {
    const Leftover& c = GetParam();
    front.start();
    ASSERT_NO_FATAL_FAILURE(
        device.play_reset({FRAMEHI, FRAMELO, ACK_ENTERBOOT}, c.first_last_reply));
    ASSERT_TRUE(front.wait_for_log("Serial port closed"));
    ASSERT_TRUE(front.wait_for_enable());
    if (!c.between.empty()) {
        ASSERT_NO_FATAL_FAILURE(device.leave_on_line(c.between));
    }

    const auto lines_before = front.log_lines().size();
    front.start();
    ASSERT_NO_FATAL_FAILURE(device.play_reset(c.boot_answer, {FRAMEHI, FRAMELO, ACK_EXITBOOT}));
    ASSERT_TRUE(front.wait_for_log("Serial port closed", 20s, 2));

    // The bootloader's answer is the device's reply to this operation's boot request, and
    // no other reply is left over to be set aside.
    auto lines = front.log_lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(lines_before));
    lines.resize(std::min<std::size_t>(lines.size(), 8));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Starting Factory Reset at 115200 baud", "Starting factory reset...",
                  "Connected to " + pty.slave_path() + " at 115200 baud", "Requesting boot mode...",
                  "Bootloader ready to receive commands", "Sending factory reset command...",
                  "Factory reset acknowledged", "Operation completed successfully!"}));
    EXPECT_EQ(front.outcomes(), (std::vector<std::string>{"completed", "completed"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftFromAnEarlierOperation,
    ::testing::Values(
        // The reader has taken the header; a lone code byte after the restart is no reply.
        Leftover{"AReplyHeaderTheReaderHeld",
                 {FRAMEHI, FRAMELO, ACK_EXITBOOT, FRAMEHI, FRAMELO},
                 {},
                 {ACK_ENTERBOOT, FRAMEHI, FRAMELO, ACK_ENTERBOOT}},
        // A late answer to a boot request of the ended operation.
        Leftover{"ALateAnswerWaitingOnTheLine",
                 {FRAMEHI, FRAMELO, ACK_EXITBOOT},
                 {FRAMEHI, FRAMELO, ACK_ENTERBOOT},
                 {FRAMEHI, FRAMELO, ACK_ENTERBOOT}},
        Leftover{"AReplyHeaderWaitingOnTheLine",
                 {FRAMEHI, FRAMELO, ACK_EXITBOOT},
                 {FRAMEHI, FRAMELO},
                 {ACK_ENTERBOOT, FRAMEHI, FRAMELO, ACK_ENTERBOOT}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
