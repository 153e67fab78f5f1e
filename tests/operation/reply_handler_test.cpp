// The reply handler on its own: chunks handed to it as the reader would, frames read back from
// the line's far end.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "devsim/pty_pair.h"
#include "protocol/frames.h"
#include "testing/engine_parts.h"
#include "testing/fast_timing.h"
#include "testing/recording_front_end.h"
#include "testing/temp_folder.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using testing::RecordingFrontEnd;

// What reached the far end of the line within the deadline.
Bytes drain(int fd, std::chrono::milliseconds deadline) {
    Bytes got;
    pollfd pfd{fd, POLLIN, 0};
    // The full deadline applies to the first byte only. After that, 100 ms of silence ends the
    // collecting, so an answer written in several pieces is still gathered whole, and no answer at
    // all costs the full wait and gives an empty result.
    while (::poll(&pfd, 1, static_cast<int>(deadline.count())) > 0) {
        std::uint8_t chunk[1024];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        got.insert(got.end(), chunk, chunk + n);
        deadline = 100ms;
    }
    return got;
}

class ReplyHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.timing = testing::fast_timing();
        engine.operation.port = {pty.slave_path(), pty.slave_path()};
        // 1000 bytes make four packages: three of 256 bytes and a last one of 232. The tests below
        // rely on package 4 being the last.
        ASSERT_TRUE(engine.load_image(files.write("app.bin", Bytes(1000, 0x5A))));
        ASSERT_TRUE(engine.connect());
        // The port must be open and the operation begun before a chunk is handed over, because the
        // reply is answered on the line at once.
        engine.begin();
        // The bootloader's answer starts the transfer with package 1.
        ASSERT_EQ(answer_to({{0x55, 0x66, 0x32}}).size(), FULL_PACKAGE_SIZE);
        ASSERT_EQ(engine.phase(), Phase::transfer);
    }

    // The chunks handed to the handler one after the other, and what went out in answer.
    Bytes answer_to(const std::vector<Bytes>& chunks) {
        for (const Bytes& chunk : chunks) {
            engine.handle_chunk(chunk);
        }
        return drain(pty.master_fd(), 500ms);
    }

    testing::TempFolder files;
    PtyPair pty;
    RecordingFrontEnd front;
    // Declared after the front end it is built on, so it is also destroyed before it.
    testing::EngineParts engine{front, front};
};

TEST_F(ReplyHandler, TheLastPackagesReplySendsStartUpdateAndNoPackage) {
    // current_index is the number of the package last sent. Setting it to 4 makes the next 0x33
    // acknowledge the last package without playing the whole transfer.
    engine.state.current_index = 4;
    const auto start_update = prepare_command(START_UPDATE);
    EXPECT_EQ(answer_to({{0x55, 0x66, 0x33}}), Bytes(start_update.begin(), start_update.end()));
    EXPECT_EQ(engine.phase(), Phase::install_awaited);
    EXPECT_EQ(front.log_lines().back(), "All packages transferred successfully");
}

TEST_F(ReplyHandler, APackageReplySendsTheNextPackage) {
    engine.state.current_index = 3;
    const Bytes sent = answer_to({{0x55, 0x66, 0x33, 0x00, 0x00}});
    // The last package carries 1000 - 3 * 256 = 232 bytes of image and 9 bytes around them, 241 in
    // all. Its number is the fifth byte. The two zero bytes after the reply code are passed over.
    ASSERT_EQ(sent.size(), 241U);
    EXPECT_EQ(sent[4], 4);
    EXPECT_EQ(engine.state.current_index, 4);
    EXPECT_EQ(engine.phase(), Phase::transfer);
    EXPECT_EQ(front.log_lines().back(), "Package 3 acknowledged, sending package 4");
}

struct ChunkCase {
    const char* name;
    std::vector<Bytes> chunks;
    // Whether the chunks, joined, hold a reply the handler must act on.
    bool acted;
};

void PrintTo(const ChunkCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyChunks : public ReplyHandler, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ReplyChunks, AreReadAsOneStream) {
    // With the last package pending, one recognised reply shows as one START_UPDATE frame and one
    // new log line; a chunk sequence without a reply must leave both untouched.
    engine.state.current_index = 4;
    const auto lines = front.log_lines().size();
    const Bytes sent = answer_to(GetParam().chunks);
    const auto start_update = prepare_command(START_UPDATE);
    EXPECT_EQ(sent, GetParam().acted ? Bytes(start_update.begin(), start_update.end()) : Bytes{});
    EXPECT_EQ(front.log_lines().size(), lines + (GetParam().acted ? 1 : 0));
}

// A second 55 starts the header afresh, so 55 55 66 33 is a reply. The byte right after a header
// is its code, so in 55 66 00 33 the 00 uses the header up and the 33 counts for nothing.
INSTANTIATE_TEST_SUITE_P(
    Chunks, ReplyChunks,
    ::testing::Values(ChunkCase{"AfterTheFirstByte", {{0x55}, {0x66, 0x33}}, true},
                      ChunkCase{"AfterTheHeader", {{0x55, 0x66}, {0x33}}, true},
                      ChunkCase{"OverThreeReads", {{0x55}, {0x66}, {0x33}}, true},
                      ChunkCase{"NoiseThenReply", {{0x00}, {0x55, 0x66, 0x33}}, true},
                      ChunkCase{
                          "ReplyAfterNoiseInOneChunk", {{0x00, 0x13, 0x55, 0x66, 0x33}}, true},
                      ChunkCase{"ALone55ThenAWholeReply", {{0x55}, {0x55, 0x66, 0x33}}, true},
                      ChunkCase{"HeaderThenNoise", {{0x55, 0x66}, {0x00, 0x33}}, false},
                      ChunkCase{"UnknownCode", {{0x55, 0x66, 0x37}}, false},
                      ChunkCase{"LoneHeader", {{0x55, 0x66}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyHandler, TwoRepliesInOneReadAreBothHandled) {
    engine.state.current_index = 3;
    // The first 0x33 acknowledges package 3 and sends package 4, and the second acknowledges
    // package 4 and sends the 8 bytes of START_UPDATE. The second must therefore be judged by the
    // state the first one left.
    const Bytes sent = answer_to({{0x55, 0x66, 0x33, 0x00, 0x55, 0x66, 0x33}});
    const auto start_update = prepare_command(START_UPDATE);
    ASSERT_EQ(sent.size(), 241U + start_update.size());
    EXPECT_EQ(sent[4], 4);
    EXPECT_EQ(Bytes(sent.end() - 8, sent.end()), Bytes(start_update.begin(), start_update.end()));
    EXPECT_EQ(engine.phase(), Phase::install_awaited);
}

TEST_F(ReplyHandler, AReplyThePhaseDoesNotAwaitIsLoggedQuietlyAndChangesNothing) {
    const int index = engine.state.current_index;
    // The transfer awaits 0x33 only. Each of the other two gets a log line of its own, in the
    // order they came, and no frame goes out.
    EXPECT_EQ(answer_to({{0x55, 0x66, 0x32}, {0x55, 0x66, 0x35}}), Bytes{});
    EXPECT_EQ(engine.state.current_index, index);
    EXPECT_EQ(engine.phase(), Phase::transfer);
    const auto events = front.events();
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events[events.size() - 2],
              (testing::Event{"log", "Ignored reply 0x32 during the transfer", "detail", {}}));
    EXPECT_EQ(events.back(),
              (testing::Event{"log", "Ignored reply 0x35 during the transfer", "detail", {}}));
}

}  // namespace
}  // namespace brindle
