// brindle-flash against the simulated device on a pseudo-terminal, run as a user runs it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "devsim/simulated_device.h"
#include "port/port_factory.h"
#include "testing/temp_folder.h"

namespace brindle::testing {

using namespace std::chrono_literals;

// Every run ends within seconds; the deadlines only stop a hang.
inline constexpr auto kRunDeadline = 90s;

// Image bytes of every value, in no simple pattern.
inline std::vector<std::uint8_t> test_image(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + (i % 3 == 0 ? 0x0D : 0));
    }
    return image;
}

// A file's whole content.
inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The lines of a program's output.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The port can be had again: nothing holds it, and it is not left in exclusive use, which would
// keep a user off it while any other program holds it open.
inline ::testing::AssertionResult port_is_free(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return ::testing::AssertionFailure() << "cannot open " << path;
    }
    int exclusive = 0;
    const bool asked = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    if (!asked || exclusive != 0) {
        return ::testing::AssertionFailure() << path << " is left in exclusive use";
    }
    try {
        open_port(path, PortSettings{})->close();
        return ::testing::AssertionSuccess();
    } catch (const SerialError& error) {
        return ::testing::AssertionFailure() << error.what();
    }
}

class CliTest : public ::testing::Test {
  public:
    void TearDown() override {
        child.reset();
        device.reset();
    }

    void start_device(devsim::Faults faults = {}) {
        device = std::make_unique<devsim::SimulatedDevice>(faults);
    }

    std::string write_image(const std::vector<std::uint8_t>& image,
                            const std::string& name = "app.bin") {
        return files_.write(name, image);
    }

    std::string missing_path() const { return files_.path_of("missing.bin"); }
    std::string path_of(const std::string& name) const { return files_.path_of(name); }

    ChildProcess& run(const std::vector<std::string>& args, const ChildOptions& options = {}) {
        child = std::make_unique<ChildProcess>(BRINDLE_FLASH, args, -1, "", options);
        return *child;
    }

    // Runs to the end and returns the exit status; fails the test if the program hangs.
    int run_to_end(const std::vector<std::string>& args) {
        const auto status = run(args).wait_for_exit(kRunDeadline);
        EXPECT_TRUE(status) << "brindle-flash did not exit\n" << output();
        return status.value_or(-1);
    }

    std::string output() const {
        return child ? "stderr:\n" + child->err() + "stdout:\n" + child->out() : "";
    }

    // The messages of the log lines on standard error, each checked to be "[HH:MM:SS] message".
    std::vector<std::string> log_messages() const {
        static const std::regex kLine(R"(\[\d\d:\d\d:\d\d\] (.*))");
        std::vector<std::string> messages;
        std::istringstream lines(child->err());
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("brindle-flash: ")) {
                continue;  // the closing message
            }
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, kLine)) << "not a log line: " << line;
            messages.push_back(match[1]);
        }
        return messages;
    }

    // expected appear among the log messages in this order (other lines may come between).
    ::testing::AssertionResult logged_in_order(const std::vector<std::string>& expected) const {
        const auto messages = log_messages();
        auto at = messages.begin();
        for (const std::string& line : expected) {
            at = std::find(at, messages.end(), line);
            if (at == messages.end()) {
                return ::testing::AssertionFailure()
                       << "missing or out of order: \"" << line << "\"\n"
                       << output();
            }
            ++at;
        }
        return ::testing::AssertionSuccess();
    }

    std::vector<devsim::Frame> frames_without_boot_requests() const {
        auto frames = device->frames();
        std::erase_if(frames, [](const devsim::Frame& f) {
            return f.kind == devsim::FrameKind::BootRequest;
        });
        return frames;
    }

    std::unique_ptr<devsim::SimulatedDevice> device;
    std::unique_ptr<ChildProcess> child;

  private:
    TempFolder files_;
};

}  // namespace brindle::testing
