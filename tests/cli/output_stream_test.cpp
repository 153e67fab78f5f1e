// An output written by its own thread, on a real pipe: whoever writes never waits for the reader,
// lines beyond the bound are dropped and said so, progress lines merge, a reader that leaves ends
// the output and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/output/output_stream.h"
#include "cli/output/terminal.h"

namespace brindle::cli {
namespace {

using namespace std::chrono_literals;

class Pipe {
  public:
    Pipe() {
        // As brindle-flash does: a writer left waiting when the reading end closes gets EPIPE.
        ignore_broken_pipe();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        read_ = fds[0];
        write_ = fds[1];
    }
    ~Pipe() {
        close_reading();
        ::close(write_);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // A writing end of the stream's own, closed with it: a writer left waiting outlives the
    // stream, and must not find its descriptor closed under it.
    int writing_end() const { return ::fcntl(write_, F_DUPFD_CLOEXEC, 0); }
    void close_reading() {
        if (read_ >= 0) {
            ::close(read_);
            read_ = -1;
        }
    }
    // Fills the pipe so that the next write waits for a reader.
    void fill() {
        ::fcntl(write_, F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(write_, block.data(), block.size()) > 0) {
        }
        // To the last byte: even a short write must wait.
        while (::write(write_, block.data(), 1) > 0) {
        }
        ::fcntl(write_, F_SETFL, 0);
    }
    // Everything in the pipe until it has been quiet for a while.
    std::string drain() {
        std::string text;
        char buffer[4096];
        pollfd ready{read_, POLLIN, 0};
        while (::poll(&ready, 1, 500) > 0) {
            const ssize_t got = ::read(read_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    int read_ = -1;
    int write_ = -1;
};

std::string note(std::size_t count) {
    return std::to_string(count) + " dropped";
}

std::vector<std::string> lines_after_filler(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = text.find_first_not_of('x');
    while (from != std::string::npos && from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end == std::string::npos ? end : end + 1;
    }
    return lines;
}

TEST(OutputStream, AStalledReaderCostsLinesBeyondTheBoundNeverAWait) {
    Pipe pipe;
    pipe.fill();
    OutputStream stream(pipe.writing_end(), "test pipe", 4, note, true);
    const auto started = std::chrono::steady_clock::now();
    // One line goes to the writer, which waits in its write; four wait in the queue.
    stream.line("a");
    for (const char* line : {"b", "c", "d", "e", "f", "g", "h"}) {
        stream.line(line);
        stream.latest(7, std::string("progress ") + line);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "a write waited for the reader";
    EXPECT_GT(stream.lost(), 0U);

    const std::string text = pipe.drain();
    EXPECT_TRUE(stream.finish(5s));
    const auto lines = lines_after_filler(text);
    ASSERT_FALSE(lines.empty()) << text;
    // Kept in order, the dropped ones named where they were dropped, and the progress merged:
    // the newest last, after the lines that came before it.
    EXPECT_EQ(lines.front(), "a");
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::to_string(stream.lost()) + " dropped"),
              lines.end())
        << text;
    EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("progress"); }),
              2);
    EXPECT_EQ(lines.back(), "progress h");
}

TEST(OutputStream, AReaderThatLeavesEndsTheOutputWithTheSystemsReason) {
    Pipe pipe;
    pipe.close_reading();
    OutputStream stream(pipe.writing_end(), "test pipe", 100, note, true);
    stream.line("lost to nobody");
    EXPECT_FALSE(stream.finish(5s));
    EXPECT_EQ(stream.error(), "Broken pipe");
    // Later lines are neither written nor counted as dropped: the output is gone.
    stream.line("after");
    EXPECT_EQ(stream.lost(), 0U);
}

TEST(OutputStream, FinishGivesUpOnAnOutputThatTakesNothing) {
    Pipe pipe;
    pipe.fill();
    OutputStream stream(pipe.writing_end(), "test pipe", 100, note, true);
    stream.line("waits");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(stream.finish(200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(stream.error(), "");
}

TEST(OutputStream, FinishWaitsForWorkThatReachedAnOutputIdleForLong) {
    Pipe pipe;
    OutputStream stream(pipe.writing_end(), "test pipe", 100, note, true);
    stream.line("first");
    // Idle for longer than finish waits for an output that takes nothing; that wait still leaves
    // the writer thread ample time to be scheduled on a busy machine.
    std::this_thread::sleep_for(3s);
    stream.line("second");
    EXPECT_TRUE(stream.finish(2s));
    EXPECT_EQ(pipe.drain(), "first\nsecond\n");
}

// Rows closed while the writer waits for the reader still draw a last time above what came after
// the close: the line written after them is the last thing the reader sees, however the writer's
// turns fall.
TEST(OutputStream, LinesAfterTheRowsCloseFollowThemAndTheRowsStayClosed) {
    Pipe pipe;
    pipe.fill();
    OutputStream stream(pipe.writing_end(), "test pipe", 100, note, true);
    stream.keep_rows(1);
    stream.set_row(0, "[####] 50%", true);
    stream.line("a log line");
    stream.set_row(0, "[########] 100%", true);
    stream.close_rows();
    stream.line("the verdict");
    stream.set_row(0, "drawn after the close", true);
    stream.close_rows();

    const std::string text = pipe.drain();
    EXPECT_TRUE(stream.finish(5s));
    const std::string written = text.substr(text.find_first_not_of('x'));
    EXPECT_TRUE(written.ends_with("[########] 100%\nthe verdict\n")) << written;
    EXPECT_EQ(written.find("drawn after the close"), std::string::npos) << written;
}

TEST(CutToWidth, CountsCharactersNotBytes) {
    EXPECT_EQ(cut_to_width("abcdef", 4), "abcd");
    EXPECT_EQ(cut_to_width("abc", 4), "abc");
    EXPECT_EQ(cut_to_width("f\xC3\xBCr alle", 3), "f\xC3\xBCr");
    EXPECT_EQ(cut_to_width("", 0), "");
}

}  // namespace
}  // namespace brindle::cli
