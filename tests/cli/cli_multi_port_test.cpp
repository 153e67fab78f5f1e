// brindle-flash on several simulated devices in one run: each device's image, the end table, the
// JSON summary, the log file, signals, the terminal's progress lines and the package pause.
#include <signal.h>
#include <sys/ioctl.h>

#include <fstream>

#include "cli_fixture.h"
#include "devsim/pty_pair.h"
#include "terminal_screen.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

// The pattern has to match a whole line, not a part of it, so a pattern with an open end needs a
// closing ".*".
bool has_line(const std::vector<std::string>& lines, const std::regex& pattern) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return std::regex_match(line, pattern); });
}

// Puts a backslash before each character that has a meaning in a regular expression, so that a
// path or message can be joined into a pattern and match only itself: "a.b" becomes "a\.b". In the
// replacement, $& stands for the character found.
std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)");
}

class CliMultiPort : public CliTest {
  public:
    // Lets go of the child before the devices it talks to. Left to the destructors the order would
    // be the reverse, since this class's own members are destroyed before those of its base.
    void TearDown() override {
        child.reset();
        devices.clear();
    }

    // The reference stays good when more devices are added: the vector may move its pointers, but
    // not the devices they own.
    devsim::SimulatedDevice& add_device(devsim::Faults faults = {}) {
        devices.push_back(std::make_unique<devsim::SimulatedDevice>(faults));
        return *devices.back();
    }

    // -p for every device, in the order added.
    std::vector<std::string> port_args() const {
        // Lists the devices present at the time of the call, so a test adds all its devices first.
        std::vector<std::string> args;
        for (const auto& device : devices) {
            args.insert(args.end(), {"-p", device->port_path()});
        }
        return args;
    }

    // Reads standard output of the child, one object to a line, in the order printed. A line that
    // cannot be read fails the test but is left out of the list, so callers check that the list is
    // not empty before they use its ends.
    std::vector<JsonLine> json_objects() const {
        std::vector<JsonLine> objects;
        for (const std::string& line : lines_of(child->out())) {
            const auto fields = JsonLine::read(line);
            EXPECT_TRUE(fields) << "not a flat JSON object: " << line;
            if (fields) {
                objects.push_back(*fields);
            }
        }
        return objects;
    }

    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices;
};

// The image of 1,500 bytes makes six packages of up to 256 bytes, so the line about package 6
// checked below is the last of its kind for each port.
TEST_F(CliMultiPort, FlashesThreeDevicesInOneRunAndSumsThemUp) {
    for (int i = 0; i < 3; ++i) {
        add_device();
    }
    const auto image = test_image(1500);
    const std::string log = write_image({}, "line.log");
    auto args = port_args();
    args.insert(args.end(), {"--json", "--log-file", log, write_image(image)});
    EXPECT_EQ(run_to_end(args), 0) << output();

    const auto err = lines_of(child->err());
    for (const auto& device : devices) {
        const std::string port = device->port_path();
        EXPECT_EQ(device->updated_image(), image) << port;
        EXPECT_EQ(device->completed_operations(), 1) << port;
        EXPECT_TRUE(device->errors().empty()) << port;
        // Each log line names its port; the table has a row for it.
        EXPECT_TRUE(has_line(err, std::regex(R"(\[\d\d:\d\d:\d\d\] )" + escaped(port) +
                                             ": Package 5 acknowledged, sending package 6")))
            << output();
        // The whole line has to match, so a completed port's row ends with the digest and has
        // nothing under REASON.
        EXPECT_TRUE(has_line(
            err, std::regex(escaped(port) + R"( +completed +1,500 +\d+\.\d\d  [0-9a-f]{64})")))
            << output();
    }
    EXPECT_TRUE(has_line(err, std::regex("PORT +OUTCOME +BYTES +SECONDS +IMAGE SHA-256 +REASON")))
        << output();
    EXPECT_EQ(err.back(), "brindle-flash: 3 of 3 devices completed") << output();

    // A result for every port, then the summary.
    const auto objects = json_objects();
    ASSERT_FALSE(objects.empty());
    std::vector<std::string> completed_ports;
    for (const JsonLine& object : objects) {
        if (object.text("type") == "summary") {
            continue;
        }
        // Apart from the summary, each object has to say which port it is about, because the
        // ports' objects share one stream.
        ASSERT_TRUE(object.contains("port")) << object.text("type");
        if (object.text("type") == "result") {
            EXPECT_EQ(object.text("outcome"), "completed");
            completed_ports.push_back(object.text("port"));
        }
    }
    // The devices may finish in any order, so both lists are sorted before they are compared.
    // Comparing whole lists also catches a port reported twice or not at all.
    std::sort(completed_ports.begin(), completed_ports.end());
    std::vector<std::string> ports;
    for (const auto& device : devices) {
        ports.push_back(device->port_path());
    }
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(completed_ports, ports);
    const JsonLine& summary = objects.back();
    EXPECT_EQ(summary.text("type"), "summary");
    EXPECT_EQ(summary.text("outcome"), "completed");
    EXPECT_EQ(summary.number("exit_code"), 0);
    EXPECT_EQ(summary.number("ports"), 3);
    EXPECT_EQ(summary.number("completed"), 3);
    EXPECT_EQ(summary.number("failed"), 0);
    // The sum over the ports: 3 times 1,500.
    EXPECT_EQ(summary.number("bytes"), 4500);

    // The log file: the run's head, then each port's whole log, the port on every line.
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    const auto logged = lines_of(text.str());
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(logged.front().starts_with("brindle-flash ")) << logged.front();
    for (const std::string& port : ports) {
        // The time stamp and port that open a line of the log file. The path is escaped here once,
        // and each message again where it is joined on.
        const std::string at = R"(\[\d\d:\d\d:\d\d\] )" + escaped(port) + ": ";
        for (const std::string& message :
             {std::string("Starting Firmware Flash at 115200 baud"),
              std::string("Package 1 acknowledged, sending package 2"),
              std::string("Operation completed successfully!"), std::string("Serial port closed"),
              std::string("brindle-flash: completed: firmware flashed into ") + port}) {
            EXPECT_TRUE(has_line(logged, std::regex(at + escaped(message) + ".*")))
                << port << ": " << message << "\n"
                << text.str();
        }
    }
    // Counts the lines that do not start with a time stamp and a port, and expects none. The first
    // line is passed over because it is the run's head and belongs to no port; the check above
    // that the log is not empty makes begin() + 1 valid.
    EXPECT_EQ(std::count_if(logged.begin() + 1, logged.end(),
                            [](const std::string& line) {
                                return !std::regex_match(
                                    line, std::regex(R"(\[\d\d:\d\d:\d\d\] /dev/\S+: .*)"));
                            }),
              0)
        << text.str();
}

// Three ports with three outcomes in one run: a working device, one that never answers and a path
// that does not exist. The working one has to complete in spite of the others, and the run's exit
// status comes from the worse of the two failures, not from the first or the last.
TEST_F(CliMultiPort, EndsWithTheMostSeriousFailuresStatusAndEachPortsReason) {
    add_device();
    add_device({.silent = true});
    auto args = port_args();
    const std::string missing = "/dev/brindle-no-such-port";
    args.insert(args.end(), {"-p", missing, "--json", write_image(test_image(700))});
    // No answer (4) is more serious than a port that could not be opened (3).
    EXPECT_EQ(run_to_end(args), 4) << output();

    EXPECT_EQ(devices[0]->completed_operations(), 1);
    const auto err = lines_of(child->err());
    EXPECT_TRUE(has_line(err, std::regex(escaped(devices[0]->port_path()) + " +completed .*")))
        << output();
    // Ports that received nothing still show the image's digest, with 0 bytes, and their reason
    // follows it in the last column.
    EXPECT_TRUE(has_line(
        err, std::regex(escaped(devices[1]->port_path()) +
                        " +no_answer +0 +[0-9.]+  [0-9a-f]{64}  no answer from the bootloader.*")))
        << output();
    EXPECT_TRUE(has_line(
        err, std::regex(escaped(missing) +
                        " +port_unavailable +0 +[0-9.]+  [0-9a-f]{64}  cannot open the port: "
                        ".*No such file or directory.*")))
        << output();
    EXPECT_EQ(err.back(),
              "brindle-flash: 1 of 3 devices completed; the most serious failure: no_answer (exit "
              "status 4)");

    const auto objects = json_objects();
    ASSERT_FALSE(objects.empty());
    const JsonLine& summary = objects.back();
    EXPECT_EQ(summary.text("type"), "summary");
    EXPECT_EQ(summary.text("outcome"), "no_answer");
    EXPECT_EQ(summary.number("exit_code"), 4);
    EXPECT_EQ(summary.number("completed"), 1);
    EXPECT_EQ(summary.number("failed"), 2);
}

// Interrupts a run while both transfers are under way. 300 packages at 20 ms each take at least 6
// seconds, which leaves ample time to see five packages on each device and send the signal before
// either could finish.
TEST_F(CliMultiPort, ASignalStopsEveryPort) {
    // Hundreds of packages, each answered after 20 ms: seconds of transfer to interrupt.
    add_device({.turnaround = 20ms});
    add_device({.turnaround = 20ms});
    auto args = port_args();
    args.push_back(write_image(test_image(256 * 300)));
    ChildProcess& flasher = run(args);
    // Waits for each device in turn, so that the signal finds both in the middle of packages and
    // not still connecting.
    for (const auto& device : devices) {
        ASSERT_TRUE(device->wait_until(
            [](const std::vector<devsim::Frame>& frames) {
                return std::count_if(frames.begin(), frames.end(), [](const devsim::Frame& f) {
                           return f.kind == devsim::FrameKind::Package;
                       }) >= 5;
            },
            kRunDeadline))
            << output();
    }
    flasher.send_signal(SIGINT);
    // 128 plus the number of SIGINT, 2: the status a shell gives a program ended by that signal.
    EXPECT_EQ(flasher.wait_for_exit(kRunDeadline), 130) << output();
    const auto err = lines_of(child->err());
    for (const auto& device : devices) {
        EXPECT_EQ(device->completed_operations(), 0);
        EXPECT_TRUE(has_line(err, std::regex(escaped(device->port_path()) +
                                             " +interrupted .*interrupted by SIGINT.*")))
            << output();
        // Nothing more goes out.
        const auto frames = device->frames().size();
        // The program has exited by now, so the frames counted just above are all there should be;
        // a further one within a second would mean something is still sending.
        EXPECT_FALSE(device->wait_for_frames(frames + 1, 1000ms));
    }
}

// One good port is given beside the selector that matches nothing. The whole run is refused with
// status 2, and the good device must not hear a single frame: the selectors are settled before any
// port is used.
TEST_F(CliMultiPort, ASelectorThatMatchesNoPortIsBadUsageAndTouchesNoDevice) {
    auto& device = add_device();
    auto args = port_args();
    args.insert(args.end(), {"-p", "serial:brindle-no-such-serial", write_image(test_image(700))});
    EXPECT_EQ(run_to_end(args), 2) << output();
    EXPECT_NE(child->err().find("brindle-flash: no port matches serial:brindle-no-such-serial; "
                                "the ports:"),
              std::string::npos)
        << output();
    EXPECT_TRUE(device.frames().empty());
}

class CliMultiPortTerminal : public CliMultiPort, public ::testing::WithParamInterface<bool> {};

// The child's standard error is a pseudo-terminal here, which is what brings out the progress
// lines. The port's other log lines appear in both runs; the parameter decides only about the line
// for each package.
TEST_P(CliMultiPortTerminal, ShowsAProgressLinePerPortAndThePackageLinesOnlyWhenVerbose) {
    const bool verbose = GetParam();
    add_device();
    add_device();
    auto args = port_args();
    if (verbose) {
        args.push_back("-v");
    }
    args.push_back(write_image(test_image(256 * 8)));
    PtyPair terminal;
    child = std::make_unique<ChildProcess>(BRINDLE_FLASH, args, terminal.master_fd(),
                                           terminal.slave_path());
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();
    const std::string err = child->err();
    // Two progress lines: back up one line and clear to the end before each drawing.
    EXPECT_NE(err.find("\r\033[1A\033[J"), std::string::npos) << output();
    for (const auto& device : devices) {
        // 256 * 8 bytes are eight full packages, hence the 8/8 of the finished bar.
        EXPECT_NE(err.find(device->port_path() + " [############] 100%  8/8 pkg"),
                  std::string::npos)
            << output();
        EXPECT_NE(err.find(device->port_path() + " completed: firmware flashed into "),
                  std::string::npos)
            << output();
        EXPECT_NE(err.find(device->port_path() + ": Bootloader ready to receive commands"),
                  std::string::npos);
    }
    // Compares found with wanted, so the one check fails both when the lines are missing with -v
    // and when they appear without it.
    EXPECT_EQ(err.find("acknowledged, sending package") != std::string::npos, verbose) << output();
}

INSTANTIATE_TEST_SUITE_P(Verbosity, CliMultiPortTerminal, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Verbose" : "Default";
                         });

// A terminal's environment and what it allows. Without `progress_lines` the output must not hold
// any escape sequence, so `colours` has to be false in such a row too.
struct TerminalCase {
    const char* name;
    std::vector<std::string> environment;
    bool colours;
    bool progress_lines;
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
    *out << c.name;
}

class CliNarrowTerminal : public CliMultiPort,
                          public ::testing::WithParamInterface<TerminalCase> {};

// Judges the screen a user ends up with, not the raw stream: the output is played into a screen of
// the same width, where a line drawn over in place shows once and a line that wrapped would leave
// remains behind. The missing port gives the table a row too long for 50 columns and the run its
// exit status of 3.
TEST_P(CliNarrowTerminal, DrawsEachRowOnceWithinTheWidth) {
    const TerminalCase& c = GetParam();
    constexpr std::size_t kWidth = 50;
    add_device();
    add_device();
    auto args = port_args();
    const std::string missing = "/dev/brindle-no-such-port";
    args.insert(args.end(), {"-p", missing, write_image(test_image(256 * 40))});
    PtyPair terminal;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = kWidth;
    // Set before the child starts, so that it finds the width on its first drawing. Both ends of a
    // pseudo-terminal share one window size, so setting it through the master is enough.
    ASSERT_EQ(::ioctl(terminal.master_fd(), TIOCSWINSZ, &size), 0);
    ChildOptions options;
    options.environment = c.environment;
    child = std::make_unique<ChildProcess>(BRINDLE_FLASH, args, terminal.master_fd(),
                                           terminal.slave_path(), options);
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 3) << output();
    const std::string err = child->err();
    // The start of the sequences that set a foreground colour, ESC [ 30 to 37. The sequences that
    // move the cursor or clear do not begin so, and they may appear without colours.
    EXPECT_EQ(err.find("\033[3") != std::string::npos, c.colours) << output();
    if (!c.progress_lines) {
        EXPECT_EQ(err.find('\033'), std::string::npos) << output();
        return;
    }
    const auto screen = screen_after(err, kWidth);
    std::string shown;
    for (const std::string& line : screen) {
        shown += line + "\n";
    }
    for (const auto& device : devices) {
        const std::string port = device->port_path();
        // Its progress line, drawn over in place and ended with the outcome, and its table row.
        EXPECT_EQ(std::count_if(screen.begin(), screen.end(),
                                [&](const std::string& line) {
                                    // The single space tells the progress line from the table row,
                                    // which has at least two spaces between the port and its
                                    // outcome. Counting both forms, the bar and the outcome that
                                    // replaces it, shows that no earlier drawing was left on the
                                    // screen.
                                    return line.starts_with(port + " [") ||
                                           line.starts_with(port + " completed");
                                }),
                  1)
            << shown;
        // The space after "completed" matters: the ended progress line has a colon there and
        // cannot stand in for the table row.
        EXPECT_TRUE(has_line(screen, std::regex(escaped(port) + " +completed .*"))) << shown;
    }
    // The failed port's row is cut to the width; its reason follows the table whole.
    const auto row = std::find_if(screen.begin(), screen.end(), [&](const std::string& line) {
        return line.starts_with(missing + "  port_unavailable");
    });
    ASSERT_NE(row, screen.end()) << shown;
    // 49 characters, one less than the width: text in the last column can make a terminal wrap,
    // which would upset the count of lines to go back up.
    EXPECT_EQ(row->size(), kWidth - 1) << shown;
    EXPECT_NE(shown.find(missing + ": cannot open the port: "), std::string::npos) << shown;
}

// NO_COLOR takes away the colours but leaves the lines drawn in place; a dumb terminal gets
// neither.
INSTANTIATE_TEST_SUITE_P(
    Rows, CliNarrowTerminal,
    ::testing::Values(TerminalCase{"Colours", {"TERM=xterm"}, true, true},
                      TerminalCase{"NoColor", {"TERM=xterm", "NO_COLOR=1"}, false, true},
                      TerminalCase{"Dumb", {"TERM=dumb"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The pause the option sets, at its real length, between the packages the device takes.
TEST_F(CliMultiPort, KeepsThePackagePauseGiven) {
    auto& device = add_device();
    auto args = port_args();
    args.insert(args.end(),
                {"-b", "921600", "--package-pause", "12", write_image(test_image(256 * 41))});
    EXPECT_EQ(run_to_end(args), 0) << output();
    std::vector<devsim::Frame> packages = device.frames();
    // With the other frames gone, the index of a frame is its package number less one, so
    // packages[1] is package 2.
    std::erase_if(packages,
                  [](const devsim::Frame& f) { return f.kind != devsim::FrameKind::Package; });
    // Stops the test here on a wrong count: the index and the subtraction of 3 below rely on it.
    // With 41 packages the least time is 38 * 12 ms = 456 ms.
    ASSERT_EQ(packages.size(), 41U);
    // The device read package 2 before the tool sent package 3 (it answers what it has read),
    // and the last package after the tool sent it: between those reads lie at least the pauses
    // from package 3 to the last, however late the device's own reads are on a busy machine.
    EXPECT_GE(packages.back().time - packages[1].time,
              static_cast<int>(packages.size() - 3) * 12ms);
}

}  // namespace
}  // namespace brindle::testing
