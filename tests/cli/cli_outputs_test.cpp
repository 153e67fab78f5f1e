// Nothing around an operation stops it half-way: outputs whose reader leaves or never reads, a
// log file that is no place for a log, ports that are no serial line, a port named twice, and a
// signal after the device acknowledged the install.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli_fixture.h"
#include "devsim/pty_pair.h"
#include "protocol/constants.h"
#include "tests/support/csv_reader.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

constexpr StreamPlan kRead{StreamPlan::read, 0};
constexpr StreamPlan kUnread{StreamPlan::stall, 0};

ChildOptions streams(StreamPlan out, StreamPlan err) {
    ChildOptions options;
    options.out = out;
    options.err = err;
    return options;
}

ChildOptions own_terminal() {
    ChildOptions options;
    options.controlling_terminal = true;
    return options;
}

// Every line of standard output is one flat JSON object with a type.
std::vector<JsonLine> json_lines(const std::string& out) {
    std::vector<JsonLine> objects;
    for (const std::string& line : lines_of(out)) {
        const auto fields = JsonLine::read(line);
        EXPECT_TRUE(fields && fields->contains("type")) << "not a JSON line: " << line;
        if (fields) {
            objects.push_back(*fields);
        }
    }
    return objects;
}

// The last object of a type; an empty one when there is none.
JsonLine last_of(const std::vector<JsonLine>& objects, const std::string& type) {
    for (auto at = objects.rbegin(); at != objects.rend(); ++at) {
        if (at->text("type") == type) {
            return *at;
        }
    }
    ADD_FAILURE() << "no " << type << " object";
    return JsonLine(QJsonObject{{"type", QString::fromStdString(type)}});
}

double ms_per_package(const std::vector<devsim::Frame>& frames) {
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const devsim::Frame& frame : frames) {
        if (frame.kind == devsim::FrameKind::Package) {
            times.push_back(frame.time);
        }
    }
    if (times.size() < 2) {
        return 0;
    }
    return std::chrono::duration<double, std::milli>(times.back() - times.front()).count() /
           static_cast<double>(times.size() - 1);
}

// An output whose reader leaves: the flash goes on to its end, the exit status is the
// operation's, and what is still read says what became of the other output.
struct ClosedCase {
    const char* name;
    bool json;
    StreamPlan out;
    StreamPlan err;
};

void PrintTo(const ClosedCase& c, std::ostream* out) {
    *out << c.name;
}

class CliClosedOutput : public CliTest, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(CliClosedOutput, TheFlashGoesToItsOwnEndAndTheExitStatusIsItsOwn) {
    const ClosedCase& c = GetParam();
    start_device();
    const auto image = test_image(256 * 40 + 17);
    std::vector<std::string> args = {"-p", device->port_path(), write_image(image)};
    if (c.json) {
        args.insert(args.begin(), "--json");
    }
    run(args, streams(c.out, c.err));
    // A program ended by SIGPIPE has no exit status.
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_EQ(device->completed_operations(), 1);
    EXPECT_TRUE(device->errors().empty());
    EXPECT_TRUE(port_is_free(device->port_path()));

    if (c.json && c.out.kind == StreamPlan::read) {
        const auto objects = json_lines(child->out());
        EXPECT_EQ(last_of(objects, "result").text("outcome"), "completed");
        EXPECT_EQ(objects.back().text("type"), "summary");
        EXPECT_EQ(objects.back().number("exit_code"), 0);
        if (c.err.kind == StreamPlan::close_after) {
            const JsonLine told = last_of(objects, "output");
            EXPECT_EQ(told.text("output"), "stderr");
            EXPECT_EQ(told.text("error"), "Broken pipe");
        }
    }
    if (c.err.kind == StreamPlan::read) {
        EXPECT_NE(child->err().find("brindle-flash: firmware flashed into"), std::string::npos)
            << output();
        if (c.json) {
            EXPECT_NE(child->err().find("standard output was closed (Broken pipe)"),
                      std::string::npos)
                << output();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliClosedOutput,
    ::testing::Values(
        ClosedCase{"StandardErrorLikeHead", false, kRead, {StreamPlan::close_after, 200}},
        ClosedCase{"StandardErrorWithJsonRead", true, kRead, {StreamPlan::close_after, 200}},
        ClosedCase{"JsonLikeHead", true, {StreamPlan::close_after, 300}, kRead},
        ClosedCase{"Both", true, {StreamPlan::close_after, 300}, {StreamPlan::close_after, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nobody reads standard output or standard error: both pipes fill within the first few hundred
// packages, and the flash goes on at the pace of one whose output is read.
TEST_F(CliTest, AFlashWhoseOutputsNobodyReadsCompletesAtItsPace) {
    start_device();
    const auto image = test_image(256 * 1000);
    const std::string firmware = write_image(image);
    run({"--json", "-p", device->port_path(), firmware}, streams(kUnread, kUnread));
    ASSERT_TRUE(device->wait_for_completion(kRunDeadline)) << "the flash stalled";
    EXPECT_EQ(child->wait_for_exit(kRunDeadline), 0);
    EXPECT_EQ(device->updated_image(), image);
    const double unread = ms_per_package(device->frames());

    start_device();
    run({"--json", "-p", device->port_path(), firmware});
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();
    const double read = ms_per_package(device->frames());
    std::cout << "ms per package, outputs not read: " << unread << ", read: " << read << "\n";
    RecordProperty("ms_per_package_unread", std::to_string(unread));
    RecordProperty("ms_per_package_read", std::to_string(read));
}

// A signal reaches an operation whose standard output is full: it stops as Done does and
// releases the port without waiting for a reader, and standard error says what the other output
// could not take.
TEST_F(CliTest, ASignalStopsAFlashWhoseOutputIsFull) {
    start_device();
    const std::string port = device->port_path();
    run({"--json", "-p", port, write_image(test_image(256 * 3000))}, streams(kUnread, kRead));
    // By then more than the pipe holds has been written to it.
    ASSERT_TRUE(device->wait_for_frames(1200, kRunDeadline)) << "the flash stalled";
    const auto signalled = std::chrono::steady_clock::now();
    child->send_signal(SIGTERM);
    // The port is released while the outputs are still full: looked at every few milliseconds.
    while (!port_is_free(port) && std::chrono::steady_clock::now() < signalled + kRunDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double released =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signalled)
            .count();
    EXPECT_EQ(child->wait_for_exit(kRunDeadline), 130);
    const double exited =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signalled)
            .count();
    EXPECT_EQ(device->completed_operations(), 0);
    EXPECT_TRUE(port_is_free(port));
    EXPECT_NE(child->err().find("brindle-flash: interrupted by SIGTERM"), std::string::npos);
    EXPECT_NE(child->err().find("brindle-flash: standard output took nothing at the end"),
              std::string::npos)
        << output();
    const double last_frame =
        std::chrono::duration<double, std::milli>(device->frames().back().time - signalled).count();
    std::cout << "after SIGTERM: last frame at " << last_frame << " ms, port released at "
              << released << " ms, exit at " << exited << " ms\n";
    RecordProperty("port_released_after_signal_ms", std::to_string(released));
}

// A log file or a record that is no place for one is refused before any port is touched; one that
// cannot be written fails the run with its own status once the operation itself has completed.
struct LogCase {
    const char* name;
    std::function<std::string(CliTest&, const std::string& firmware)> path;
    int code;
    std::string reason;  // on standard error
    const char* option = "--log-file";
};

void PrintTo(const LogCase& c, std::ostream* out) {
    *out << c.name;
}

class CliLogFile : public CliTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(CliLogFile, IsRefusedUpFrontOrFailsTheRunWithItsOwnWord) {
    const LogCase& c = GetParam();
    start_device();
    const auto image = test_image(700);
    const std::string firmware = write_image(image);
    const std::string log = c.path(*this, firmware);
    const auto status = run({"--json", c.option, log, "-p", device->port_path(), firmware})
                            .wait_for_exit(std::chrono::seconds(30));
    ASSERT_EQ(status, c.code) << output();
    EXPECT_NE(child->err().find(c.reason), std::string::npos) << output();
    EXPECT_EQ(file_text(firmware), std::string(image.begin(), image.end()));

    const auto objects = json_lines(child->out());
    ASSERT_FALSE(objects.empty());
    const JsonLine& last = objects.back();
    EXPECT_EQ(last.number("exit_code"), c.code);
    if (c.code == 2) {
        EXPECT_EQ(last.text("type"), "result");
        EXPECT_EQ(last.text("outcome"), "bad_input");
        EXPECT_TRUE(device->frames().empty()) << "the port was used";
    } else {
        EXPECT_EQ(last.text("type"), "summary");
        EXPECT_EQ(last.text("outcome"), "log_failed");
        EXPECT_NE(last.text("log_error").find("No space left on device"), std::string::npos);
        EXPECT_EQ(last_of(objects, "result").text("outcome"), "completed");
        EXPECT_EQ(device->updated_image(), image);
    }
}

std::string a_fifo(CliTest& t, const std::string&) {
    const std::string path = t.path_of("log.fifo");
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

std::string a_link_to(CliTest& t, const std::string& target) {
    const std::string path = t.path_of("link.log");
    std::filesystem::create_symlink(target, path);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliLogFile,
    ::testing::Values(
        LogCase{"TheFirmwareFile", [](CliTest&, const std::string& fw) { return fw; }, 2,
                "is the firmware file"},
        LogCase{"TheFirmwareThroughALink", a_link_to, 2, "is the firmware file"},
        LogCase{"AFifo", a_fifo, 2, "it is a FIFO, not a regular file"},
        LogCase{"ATerminal",
                [](CliTest&, const std::string&) {
                    static const PtyPair terminal;
                    return terminal.slave_path();
                },
                2, "it is a terminal"},
        LogCase{"AFullDisk", [](CliTest&, const std::string&) { return std::string("/dev/full"); },
                6,
                "brindle-flash: log_failed: cannot write to the log file /dev/full: No space left "
                "on device"},
        LogCase{"ARecordThatIsTheFirmwareFile", [](CliTest&, const std::string& fw) { return fw; },
                2, "cannot use the record file", "--record"},
        LogCase{"ARecordThatIsThePort",
                [](CliTest& t, const std::string&) { return t.device->port_path(); }, 2,
                "it is a terminal", "--record"},
        LogCase{"ARecordOnAFullDisk",
                [](CliTest&, const std::string&) { return std::string("/dev/full"); }, 6,
                "brindle-flash: log_failed: cannot write to the record file /dev/full: No space "
                "left on device",
                "--record"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record collects the devices of many runs: the header row once, at its head, then a row a run.
TEST_F(CliTest, ARecordAppendedByRunAfterRunHasOneHeader) {
    start_device();
    const std::string firmware = write_image(test_image(700));
    const std::string record = path_of("devices.csv");
    for (int run_number = 1; run_number <= 2; ++run_number) {
        ASSERT_EQ(run_to_end({"--record", record, "-p", device->port_path(), firmware}), 0)
            << output();
    }
    const auto rows = csv_rows(file_text(record));
    ASSERT_EQ(rows.size(), 3u) << file_text(record);
    EXPECT_EQ(rows[0].front(), "time");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].at(3), device->port_path());
        EXPECT_EQ(rows[i].at(11), "completed");
    }
}

// A log file that is the file standard output or standard error is written to, by any name, would
// write over their lines and they over its: refused before any port is touched.
struct SharedFileCase {
    const char* name;
    bool standard_error;  // the shared file is standard error's, else standard output's
    bool by_name;         // the log file is named by the file's path, else /dev/stdout or stderr
};

void PrintTo(const SharedFileCase& c, std::ostream* out) {
    *out << c.name;
}

class CliLogFileShared : public CliTest, public ::testing::WithParamInterface<SharedFileCase> {};

TEST_P(CliLogFileShared, IsRefusedBeforeAnyPortIsTouched) {
    const SharedFileCase& c = GetParam();
    start_device();
    const std::string shared = path_of("out.txt");
    const std::string log = c.by_name ? shared : (c.standard_error ? "/dev/stderr" : "/dev/stdout");
    ChildOptions options;
    (c.standard_error ? options.err_path : options.out_path) = shared;
    run({"--json", "--log-file", log, "-p", device->port_path(), write_image(test_image(700))},
        options);
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 2) << output();
    const std::string written = file_text(shared);
    const std::string said = "cannot use the log file " + log + ": it is the file " +
                             (c.standard_error ? "standard error" : "standard output") +
                             " is written to";
    EXPECT_NE((c.standard_error ? written : child->err()).find(said), std::string::npos)
        << written << output();
    const auto objects = json_lines(c.standard_error ? child->out() : written);
    ASSERT_FALSE(objects.empty()) << written;
    EXPECT_EQ(objects.back().text("outcome"), "bad_input");
    EXPECT_TRUE(device->frames().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, CliLogFileShared,
                         ::testing::Values(SharedFileCase{"StandardOutputByName", false, true},
                                           SharedFileCase{"DevStdout", false, false},
                                           SharedFileCase{"StandardErrorByName", true, true},
                                           SharedFileCase{"DevStderr", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A standard output that takes nothing (a full disk) is not one that was closed: the system's own
// words say which.
TEST_F(CliTest, AFullDiskAsStandardOutputIsSaidAsSuch) {
    start_device();
    const auto image = test_image(700);
    ChildOptions options;
    options.out_path = "/dev/full";
    run({"--json", "-p", device->port_path(), write_image(image)}, options);
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_NE(child->err().find("brindle-flash: cannot write to standard output: No space left on "
                                "device: the JSON lines after that were not written"),
              std::string::npos)
        << output();
    EXPECT_EQ(child->err().find("was closed"), std::string::npos) << output();
}

// What is no serial line is refused before anything is written to it.
struct PortCase {
    const char* name;
    std::function<std::string(CliTest&)> port;
    std::string reason;
    // What the path reads is the same after the run; not for a path that would make something
    // when read.
    bool content_kept = true;
};

void PrintTo(const PortCase& c, std::ostream* out) {
    *out << c.name;
}

class CliNotASerialLine : public CliTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(CliNotASerialLine, IsRefusedWithTheReason) {
    const PortCase& c = GetParam();
    const std::string port = c.port(*this);
    const std::string before = c.content_kept ? file_text(port) : "";
    EXPECT_EQ(run_to_end({"--json", "--factory-reset", "-p", port}), 3) << output();
    EXPECT_NE(child->err().find(c.reason), std::string::npos) << output();
    if (c.content_kept) {
        EXPECT_EQ(file_text(port), before);
    }
    const auto objects = json_lines(child->out());
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(last_of(objects, "result").text("outcome"), "port_unavailable");
    EXPECT_NE(last_of(objects, "result").text("message").find(c.reason), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliNotASerialLine,
    ::testing::Values(PortCase{"ARegularFile",
                               [](CliTest& t) { return t.write_image(test_image(10), "port.txt"); },
                               "not a serial line, it is a regular file"},
                      PortCase{"DevNull", [](CliTest&) { return std::string("/dev/null"); },
                               "not a serial line, it is a device that is not a terminal line"},
                      // Opening it would make a pseudo-terminal pair; its master is no device.
                      PortCase{"DevPtmx", [](CliTest&) { return std::string("/dev/ptmx"); },
                               "not a serial line, it is the pseudo-terminal multiplexer, whose "
                               "every open makes a new pseudo-terminal with no device behind it",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// /dev/tty is the terminal the operator types in: refused, and left exactly as it was.
TEST_F(CliTest, TheOperatorsOwnTerminalIsRefusedAndLeftAsItWas) {
    PtyPair terminal;
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal.master_fd(), &before), 0);
    child = std::make_unique<ChildProcess>(
        BRINDLE_FLASH, std::vector<std::string>{"--json", "--factory-reset", "-p", "/dev/tty"},
        terminal.master_fd(), terminal.slave_path(), own_terminal());
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 3) << output();
    EXPECT_NE(child->err().find("/dev/tty: not a serial line, it is the terminal this program "
                                "runs in"),
              std::string::npos)
        << output();
    // No boot request reached the terminal: its frames start 55 66.
    EXPECT_EQ(child->err().find("\x55\x66"), std::string::npos) << output();
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal.master_fd(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(last_of(json_lines(child->out()), "result").number("exit_code"), 3);
}

TEST_F(CliTest, APortNamedTwiceThroughALinkIsChosenTwice) {
    start_device();
    const std::string link = path_of("link-to-port");
    std::filesystem::create_symlink(device->port_path(), link);
    EXPECT_EQ(run_to_end({"--json", "--factory-reset", "-p", device->port_path(), "-p", link}), 2)
        << output();
    EXPECT_NE(child->err().find("is chosen twice: by " + device->port_path() + " and by " + link),
              std::string::npos)
        << output();
    EXPECT_EQ(last_of(json_lines(child->out()), "result").text("outcome"), "bad_input");
    EXPECT_TRUE(device->frames().empty());
    EXPECT_TRUE(port_is_free(device->port_path()));
}

// A port reached through a link whose name no terminal should take as it is: every line on
// standard error and in the log file shows it escaped and whole, and the JSON keeps its bytes.
struct OddNameCase {
    const char* name;
    std::string link;   // the link's name, to the simulated device
    std::string shown;  // as the lines show it
};

void PrintTo(const OddNameCase& c, std::ostream* out) {
    *out << c.name;
}

class CliOddPortName : public CliTest, public ::testing::WithParamInterface<OddNameCase> {};

TEST_P(CliOddPortName, IsShownEscapedOnEveryLineAndKeptWholeInJson) {
    const OddNameCase& c = GetParam();
    start_device();
    const std::string link = path_of(c.link);
    std::filesystem::create_symlink(device->port_path(), link);
    const std::string shown = path_of(c.shown);
    const std::string log = path_of("run.log");
    const auto image = test_image(700);
    EXPECT_EQ(run_to_end({"--json", "--log-file", log, "-p", link, write_image(image)}), 0)
        << output();
    EXPECT_EQ(device->updated_image(), image);

    const std::string connected = "Connected to " + shown + " at 115200 baud";
    const std::string logged = file_text(log);
    for (const std::string& text : {child->err(), logged}) {
        EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
        EXPECT_EQ(text.find('\xFF'), std::string::npos) << text;
        // Each line whole: the time stamp or the program's name begins it.
        for (const std::string& line : lines_of(text)) {
            EXPECT_TRUE(line.starts_with("[") || line.starts_with("brindle-flash")) << line;
        }
        EXPECT_NE(text.find(connected + "\n"), std::string::npos) << text;
    }
    EXPECT_NE(child->err().find("brindle-flash: firmware flashed into " + shown + ": 700 bytes"),
              std::string::npos)
        << output();
    const auto objects = json_lines(child->out());
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const JsonLine& object) {
        return object.bytes("message") == "Connected to " + link + " at 115200 baud";
    })) << child->out();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliOddPortName,
    ::testing::Values(OddNameCase{"ALineBreakAndAnEscapeSequence", "dev\nice\x1B[31m\x1B]0;x\x07",
                                  R"(dev\nice\e[31m\e]0;x\x07)"},
                      OddNameCase{"BytesThatAreNotUtf8", "dev\xFF\xFEice-\xC3\xBC",
                                  "dev\\xff\\xfeice-\xC3\xBC"}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal once every package was acknowledged reports every byte, and whether the device
// acknowledged the install it was told to start.
struct LateStopCase {
    const char* name;
    int held_reply;               // the reply the device holds back
    devsim::FrameKind sent_last;  // the frame after which the signal comes
    std::string said;
};

void PrintTo(const LateStopCase& c, std::ostream* out) {
    *out << c.name;
}

class CliLateStop : public CliTest, public ::testing::WithParamInterface<LateStopCase> {};

TEST_P(CliLateStop, ReportsTheBytesTheDeviceAcknowledged) {
    const LateStopCase& c = GetParam();
    start_device({.hold_first_reply = c.held_reply, .hold_for = std::chrono::seconds(60)});
    run({"--json", "-p", device->port_path(), write_image(test_image(2000))});
    ASSERT_TRUE(device->wait_until(
        [&](const std::vector<devsim::Frame>& frames) {
            return !frames.empty() && frames.back().kind == c.sent_last;
        },
        kRunDeadline))
        << output();
    child->send_signal(SIGTERM);
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 130) << output();
    const auto objects = json_lines(child->out());
    const JsonLine result = last_of(objects, "result");
    EXPECT_EQ(result.text("outcome"), "interrupted");
    EXPECT_EQ(result.number("bytes"), 2000);
    EXPECT_NE(result.text("message").find(c.said), std::string::npos) << result.text("message");
    EXPECT_EQ(objects.back().number("bytes"), 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliLateStop,
    ::testing::Values(LateStopCase{"InstallAcknowledged", ACK_EXITBOOT, devsim::FrameKind::ExitBoot,
                                   "interrupted by SIGTERM after the device acknowledged the "
                                   "install: all 2,000 bytes were acknowledged"},
                      LateStopCase{"InstallNotYetAcknowledged", ACK_STARTUPDATE,
                                   devsim::FrameKind::StartUpdate,
                                   "after the device acknowledged every package (2,000 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
