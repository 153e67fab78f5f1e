// Whole operations with brindle-flash: the device's view, the exit status and what is printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "build_info.h"
#include "cli/run/port_list.h"
#include "cli_fixture.h"
#include "devsim/pty_pair.h"
#include "line/exit_codes.h"
#include "line/utf8_text.h"
#include "operation/timing.h"
#include "port/port_factory.h"
#include "ports/system_ports.h"
#include "protocol/constants.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

// Runs the tool as a child process against a simulated device and compares three accounts of the
// same run: the frames and image the device received, the exit status, and the text on standard
// error and standard output. Every test but the last starts the device first, because its port
// path goes into the command line. The fixture's device and child carry the state: a run has to
// end before its output and the device's record are judged as final, and after a second run child
// stands for the later one. Parameterised suites cover the ways to end, the failures and the two
// stop signals, each from a table of cases whose functions build the arguments once the device is
// up.
TEST_F(CliTest, AFlashPutsTheFileIntoTheDeviceAndLogsAsTheWindowDoes) {
    start_device();
    // 1,500 bytes make five full packages of 256 (1,280 bytes) and a sixth of 220, hence the six
    // packets and the five "acknowledged, sending" lines expected below.
    const auto image = test_image(1500);
    const std::string port = device->port_path();
    EXPECT_EQ(run_to_end({"-p", port, write_image(image)}), 0) << output();
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_EQ(device->completed_operations(), 1);
    EXPECT_TRUE(device->errors().empty());
    EXPECT_TRUE(logged_in_order(
        {"Starting Firmware Flash at 115200 baud", "Starting firmware flash...",
         "Firmware loaded: app.bin", "File size: 1,500 bytes", "Packets to transfer: 6",
         "Connected to " + port + " at 115200 baud", "Requesting boot mode...",
         "Bootloader ready to receive commands", "Starting firmware transfer...",
         "Package 1 acknowledged, sending package 2", "Package 2 acknowledged, sending package 3",
         "Package 3 acknowledged, sending package 4", "Package 4 acknowledged, sending package 5",
         "Package 5 acknowledged, sending package 6", "All packages transferred successfully",
         "115200", "Firmware transferred, exiting boot mode. Done.",
         "Operation completed successfully!", "Serial port closed"}));
    // Not a terminal: plain lines, no colours, no progress bar, and nothing on standard output.
    EXPECT_EQ(child->err().find('\033'), std::string::npos);
    // A progress bar redraws itself with a carriage return, so a single one here would mean that
    // the bar ran although standard error is no terminal.
    EXPECT_EQ(child->err().find('\r'), std::string::npos);
    EXPECT_EQ(child->out(), "");
    // The closing line has to match as a whole, since regex_match accepts no text before or after
    // the pattern. The elapsed time differs from run to run, so its form alone is checked: two
    // decimals and the unit.
    EXPECT_TRUE(std::regex_match(lines_of(child->err()).back(),
                                 std::regex("brindle-flash: firmware flashed into " + port +
                                            R"(: 1,500 bytes in \d+\.\d\d s)")))
        << output();
    // Asked after the child has ended: a port that is still taken now was not given back by the
    // run.
    EXPECT_TRUE(port_is_free(port));
}

// The port argument is a whole entry of a port list, path and description together. The tool has
// to cut it back to the path, which is what the "Connected to" line and the closing message then
// show.
TEST_F(CliTest, AFactoryResetThroughAPortChoiceTextSendsResetThenExit) {
    start_device();
    const std::string port = device->port_path();
    EXPECT_EQ(run_to_end({"--factory-reset", "--port", port + " - Simulated device (Acme)"}), 0)
        << output();
    // How many boot requests go out before the device answers is not what this test is about, so
    // they are left out and exactly two frames have to remain.
    const auto frames = frames_without_boot_requests();
    // An ASSERT, as the two lines below index the frames and must not run on a shorter list.
    ASSERT_EQ(frames.size(), 2U) << output();
    EXPECT_EQ(frames[0].kind, devsim::FrameKind::FactoryReset);
    EXPECT_EQ(frames[1].kind, devsim::FrameKind::ExitBoot);
    EXPECT_EQ(device->completed_operations(), 1);
    EXPECT_TRUE(logged_in_order(
        {"Starting Factory Reset at 115200 baud", "Starting factory reset...",
         "Connected to " + port + " at 115200 baud", "Requesting boot mode...",
         "Bootloader ready to receive commands", "Sending factory reset command...",
         "Factory reset acknowledged", "Operation completed successfully!", "Serial port closed"}));
    EXPECT_NE(child->err().find("brindle-flash: factory reset completed on " + port),
              std::string::npos);
}

// The command line leaves out the window's pauses, never the device's: a bootloader busy after
// package 1 (erasing, say) hears package 2 only if the tool gives it its pause.
TEST_F(CliTest, AFlashGivesTheDeviceItsPauseAfterPackage1) {
    // Half the pause the tool gives: a thread of the tool or of the device late by less than that
    // still keeps to it, while a tool without the pause sends package 2 within a few ms.
    start_device({.busy_after_first_package = Timing{}.after_first_package / 2});
    // Three full packages, so that package 2, the one a busy device would miss, is followed by
    // another and a loss shows in the image as well as in the errors.
    const auto image = test_image(256 * 3);
    ASSERT_EQ(run_to_end({"-p", device->port_path(), write_image(image)}), 0) << output();
    // The streamed text is evaluated on failure alone, so front() is not called on an empty list
    // of errors.
    EXPECT_TRUE(device->errors().empty()) << device->errors().front();
    EXPECT_EQ(device->updated_image(), image);
}

// One way for an operation to end well. The arguments come without a firmware file: the test adds
// one unless they begin with --factory-reset.
struct EndCase {
    const char* name;
    std::vector<std::string> args;  // beside -p
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it a failure would show the bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

// The interface adds GetParam() to the shared fixture, so each row of the table gets a fixture,
// and with it a device, of its own.
class CliEnd : public CliTest, public ::testing::WithParamInterface<EndCase> {};

// The command line keeps none of the window's pauses after the device's last answer, yet the
// device gets its last frame whole and the log its every line, the port closed last.
TEST_P(CliEnd, EndsWithTheElapsedTimeThenClosesThePortWithTheLastFrameDelivered) {
    const EndCase& c = GetParam();
    start_device({.line_rate = true});
    std::vector<std::string> args = {"-p", device->port_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Looks at the first argument alone, so a reset case must put --factory-reset first. An empty
    // list counts as a flash.
    if (c.args.empty() || c.args.front() != "--factory-reset") {
        // 700 bytes are three packages: 256, 256 and 188.
        args.push_back(write_image(test_image(700)));
    }
    ASSERT_EQ(run_to_end(args), 0) << output();
    // The tool may be gone while its last frame is still on its way, so the device is given time
    // to complete before its frames are read. Without this wait the check of the last frame would
    // race with the delivery.
    ASSERT_TRUE(device->wait_for_completion(kRunDeadline)) << output();
    EXPECT_EQ(device->frames().back().kind, devsim::FrameKind::ExitBoot);
    EXPECT_TRUE(device->errors().empty()) << device->errors().front();

    const auto messages = log_messages();
    // Guards the indexes below: size() is unsigned, and with fewer than three messages size() - 3
    // would wrap round to a huge number.
    ASSERT_GE(messages.size(), 3U) << output();
    EXPECT_EQ(messages[messages.size() - 3], "Operation completed successfully!") << output();
    EXPECT_TRUE(
        std::regex_match(messages[messages.size() - 2],
                         std::regex(R"(Operation completed successfully in \d+\.\d\d seconds)")))
        << output();
    // Last of the three closing messages, in fixed order: the success, the elapsed time, the
    // closed port. A message added after the port closes would break all three checks.
    EXPECT_EQ(messages.back(), "Serial port closed") << output();
    EXPECT_TRUE(port_is_free(device->port_path()));
}

// The last argument names each test after its case. GoogleTest wants such names unique and made of
// letters, digits and underscores, so a new row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Operations, CliEnd,
    ::testing::Values(EndCase{"Flash", {"-b", "921600"}},
                      // Complete on the install's answer: the exit command is answered by
                      // nobody, and closing the port must not drop it.
                      EndCase{"FlashAt9600", {"-b", "9600"}},
                      EndCase{"FactoryReset", {"--factory-reset"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, JsonGivesOneObjectALineForEveryLogLineStatusProgressStepAndTheResult) {
    start_device();
    // A name that JSON must escape: quotes, a backslash, a tab and a character beyond ASCII.
    const std::string name = "app \"v2\"\\\tfür.bin";
    // 1,034 bytes: four full packages and one of 10 bytes, which gives the five packages every
    // progress object has to state.
    const auto image = test_image(256 * 4 + 10);
    EXPECT_EQ(run_to_end({"--json", "-p", device->port_path(), write_image(image, name)}), 0)
        << output();
    EXPECT_EQ(device->updated_image(), image);

    std::vector<JsonLine> objects;
    for (const std::string& line : lines_of(child->out())) {
        const auto fields = JsonLine::read(line);
        // Ends the test at the first line that does not parse, as the optional is dereferenced
        // just below.
        ASSERT_TRUE(fields) << "not a flat JSON object: " << line;
        ASSERT_TRUE(fields->contains("type")) << line;
        objects.push_back(*fields);
    }
    ASSERT_FALSE(objects.empty());

    std::vector<std::string> logged;
    std::vector<std::string> statuses;
    std::vector<double> percents;
    std::vector<int> packages;
    for (const JsonLine& object : objects) {
        const std::string type = object.text("type");
        if (type == "log") {
            EXPECT_TRUE(std::regex_match(object.text("time"), std::regex(R"(\d\d:\d\d:\d\d)")));
            EXPECT_TRUE(object.contains("color"));
            logged.push_back(object.text("message"));
        } else if (type == "status") {
            statuses.push_back(object.text("message"));
        } else if (type == "progress") {
            percents.push_back(object.number("percent"));
            packages.push_back(static_cast<int>(object.number("package")));
            EXPECT_EQ(object.number("packages"), 5);
            EXPECT_EQ(object.number("total_bytes"), static_cast<double>(image.size()));
        } else if (type == "result") {
            // Compares addresses, not contents: the result has to be the last object but one, so a
            // second result or a log line after it fails here.
            EXPECT_EQ(&object, &objects[objects.size() - 2]) << "the summary follows the result";
        } else {
            EXPECT_EQ(type, "summary");
            EXPECT_EQ(&object, &objects.back()) << "the summary is the last object";
        }
        // Every object of a port names it.
        if (type != "summary") {
            EXPECT_EQ(object.text("port"), device->port_path()) << type;
        }
    }
    // The same log as standard error, line for line, the file name decoded as it was; standard
    // error shows its tab escaped.
    std::vector<std::string> shown;
    std::transform(logged.begin(), logged.end(), std::back_inserter(shown),
                   [](const std::string& message) { return visible_text(message); });
    EXPECT_EQ(shown, log_messages());
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Firmware loaded: " + name), logged.end());
    const std::vector<std::string> road = {"Connected", "Requesting boot", "Bootloader ready",
                                           "Completed"};
    // Each search starts at the previous hit, so the four statuses must come in this order, while
    // others may stand between them. The iterator stays on the hit, which is enough because the
    // four texts differ.
    auto at = statuses.begin();
    for (const std::string& status : road) {
        at = std::find(at, statuses.end(), status);
        ASSERT_NE(at, statuses.end()) << "status " << status;
    }
    // Progress steps merge while standard output lags behind (the newest wins), so a busy machine
    // may skip some; they never go back, and the last one is the whole image.
    ASSERT_FALSE(packages.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100.0);
    // Sorted allows equal neighbours, so two steps may report the same package, but a step back
    // from 3 to 2 would fail.
    EXPECT_TRUE(std::is_sorted(packages.begin(), packages.end()));
    EXPECT_EQ(packages.back(), 5);

    const JsonLine& result = objects[objects.size() - 2];
    EXPECT_EQ(result.text("type"), "result");
    EXPECT_EQ(result.text("outcome"), "completed");
    EXPECT_EQ(result.number("exit_code"), 0);
    EXPECT_GT(result.number("seconds"), 1.0);  // the bootloader is given 1 s after its answer
}

// A failure: what the user did or what the device does, the exit status, and the reason.
struct FailureCase {
    const char* name;
    // Handed to the simulated device at its start; an empty set leaves it working normally.
    devsim::Faults faults;
    // A function rather than a list, because the port path and the files exist only once the
    // fixture of the running test has made them.
    std::function<std::vector<std::string>(CliTest&)> args;
    int code;            // the documented exit status
    std::string reason;  // part of the closing message on standard error
    // The test opens the port itself before the tool does, which makes it busy.
    bool hold_port = false;
    bool port_vanishes = false;  // the device takes its port with it
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class CliFailure : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

// Checks one failure in three places that must agree: the exit status, the closing line on
// standard error and the JSON result.
TEST_P(CliFailure, EndsWithItsOwnExitStatusAReasonAndThePortFree) {
    const FailureCase& c = GetParam();
    start_device(c.faults);
    // Declared outside the if so that the port stays open during the whole run; inside it, the
    // port would be let go before the tool tried it.
    std::shared_ptr<SerialPort> holder;
    if (c.hold_port) {
        holder = open_port(device->port_path(), PortSettings{});
    }
    std::vector<std::string> args = c.args(*this);
    // Put in front only after the case has built its arguments, so the cases can still change them
    // by position.
    args.insert(args.begin(), "--json");
    EXPECT_EQ(run_to_end(args), c.code) << output();

    const auto closing = lines_of(child->err());
    ASSERT_FALSE(closing.empty());
    EXPECT_TRUE(closing.back().starts_with("brindle-flash: ")) << output();
    EXPECT_NE(closing.back().find(c.reason), std::string::npos) << output();

    // The port's result, followed by the summary of the run once a port was tried.
    auto objects = lines_of(child->out());
    ASSERT_FALSE(objects.empty());
    // A run that is refused before any port is tried prints no summary. When there is one it has
    // to carry the same exit status, and it is taken off so that the result is the last object in
    // both kinds of run.
    if (const auto last = JsonLine::read(objects.back()); last && last->text("type") == "summary") {
        EXPECT_EQ(last->number("exit_code"), static_cast<double>(c.code));
        objects.pop_back();
    }
    ASSERT_FALSE(objects.empty());
    const auto result = JsonLine::read(objects.back());
    ASSERT_TRUE(result) << objects.back();
    EXPECT_EQ(result->text("type"), "result");
    EXPECT_EQ(result->number("exit_code"), static_cast<double>(c.code));
    EXPECT_EQ(result->text("outcome"), outcome_name(static_cast<ExitCode>(c.code)));
    // 15 is the length of "brindle-flash: ", so the JSON message has to be the closing line
    // without that prefix, character for character.
    EXPECT_EQ(result->text("message"), closing.back().substr(15));

    // The test's own hold has to end first, or the check below would find the port taken by the
    // test and not by the tool.
    if (holder) {
        holder->close();
    }
    // A device that vanished took its port along, so there is no path left to try.
    if (!c.port_vanishes) {
        EXPECT_TRUE(port_is_free(device->port_path()));
    }
}

// Keeps the port at index 1, behind -p; the missing-port case overwrites it there.
std::vector<std::string> flash_of(CliTest& t, std::size_t size,
                                  const std::string& rate = "115200") {
    return {"-p", t.device->port_path(), "-b", rate, t.write_image(test_image(size))};
}

// Rows give 4 when the bootloader does not answer, 2 for a file, rate or option that cannot be
// used, 3 when the port cannot be opened and 1 when the line breaks during the transfer. The
// trailing flags are positional: hold_port, then port_vanishes, so the vanishing device has to
// spell out false for the first.
INSTANTIATE_TEST_SUITE_P(
    Rows, CliFailure,
    ::testing::Values(
        FailureCase{"SilentDevice",
                    {.silent = true},
                    [](CliTest& t) { return flash_of(t, 600); },
                    4,
                    "no answer from the bootloader"},
        FailureCase{"SilentDeviceAt9600",
                    {.silent = true},
                    [](CliTest& t) {
                        // No firmware argument, as a reset sends no file; the silence is met at
                        // the boot request, before either kind of operation differs.
                        return std::vector<std::string>{"--factory-reset", "-b", "9600", "-p",
                                                        t.device->port_path()};
                    },
                    4,
                    "6 boot requests went unanswered"},
        FailureCase{
            "MissingFile",
            {},
            [](CliTest& t) {
                return std::vector<std::string>{"-p", t.device->port_path(), t.missing_path()};
            },
            2,
            "Selected file does not exist: "},
        FailureCase{"EmptyFile",
                    {},
                    [](CliTest& t) { return flash_of(t, 0); },
                    2,
                    "cannot use the firmware file: Firmware file is empty"},
        FailureCase{"TooLargeFile",
                    {},
                    [](CliTest& t) { return flash_of(t, MAX_IMAGE_SIZE + 1); },
                    2,
                    "cannot use the firmware file: Firmware file is too large"},
        FailureCase{"RateNotOffered",
                    {},
                    [](CliTest& t) { return flash_of(t, 600, "12345"); },
                    2,
                    "unsupported rate '12345'"},
        FailureCase{"UnknownOption",
                    {},
                    [](CliTest& t) {
                        // A complete, valid flash command plus one unknown option, so nothing else
                        // in it can be the reason for the refusal.
                        auto args = flash_of(t, 600);
                        args.push_back("--frobnicate");
                        return args;
                    },
                    2,
                    "unknown option --frobnicate"},
        FailureCase{"MissingPort",
                    {},
                    [](CliTest& t) {
                        auto args = flash_of(t, 600);
                        args[1] = "/dev/brindle-no-such-port";
                        return args;
                    },
                    3,
                    "No such file or directory"},
        FailureCase{"BusyPort",
                    {},
                    [](CliTest& t) { return flash_of(t, 600); },
                    3,
                    "Device or resource busy",
                    true},
        FailureCase{"DeviceVanishing",
                    {.vanish_after_package = 2},
                    [](CliTest& t) { return flash_of(t, 2560); },
                    1,
                    // The first cause: the line read its end before any write failed.
                    "the operation failed: Error during operation: cannot read",
                    false,
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The device receives the reset but holds its answer back for 800 ms. The tool is stopped
// meanwhile and a flash is started on the same port, so the old answer can arrive in the middle of
// the new operation, which must not take it for its own.
TEST_F(CliTest, AStoppedResetsLateAnswerDoesNotCompleteTheNextFlash) {
    start_device({.hold_first_reply = ACK_FACTORYRESET, .hold_for = 800ms});
    const std::string port = device->port_path();
    ChildProcess& reset = run({"-p", port, "--factory-reset"});
    // The signal may be sent only when the reset frame has reached the device: any earlier there
    // would be no answer held back, and the test would pass without showing anything.
    ASSERT_TRUE(device->wait_until(
        [](const std::vector<devsim::Frame>& frames) {
            return !frames.empty() && frames.back().kind == devsim::FrameKind::FactoryReset;
        },
        kRunDeadline))
        << output();
    reset.send_signal(SIGTERM);
    ASSERT_EQ(reset.wait_for_exit(kRunDeadline), 130) << output();

    const auto image = test_image(1000);
    EXPECT_EQ(run_to_end({"-p", port, write_image(image)}), 0) << output();
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_TRUE(logged_in_order(
        {"All packages transferred successfully", "Operation completed successfully!"}));
    // child is the flash by now, so this searches the second run's output for the first run's
    // answer.
    EXPECT_EQ(child->err().find("Factory reset acknowledged"), std::string::npos) << output();
}

class CliSignal : public CliTest, public ::testing::WithParamInterface<int> {};

// Both signals lead to the same status, 130; the closing message is what tells them apart.
TEST_P(CliSignal, StopsTheTransferAsDoneDoesAndReleasesThePort) {
    const int signal = GetParam();
    // 200 packages, each answered after 20 ms: seconds of transfer to interrupt.
    start_device({.turnaround = 20ms});
    const std::string port = device->port_path();
    ChildProcess& flasher = run({"-p", port, write_image(test_image(256 * 200))});
    // Waiting for this line puts the signal inside the transfer: past the boot request and far
    // from package 200.
    ASSERT_TRUE(flasher.wait_for_stderr("Package 5 acknowledged", kRunDeadline)) << output();
    flasher.send_signal(signal);
    EXPECT_EQ(flasher.wait_for_exit(kRunDeadline), 130) << output();

    EXPECT_TRUE(logged_in_order(
        {"Package 5 acknowledged, sending package 6", "Operation stopped by user"}));
    EXPECT_NE(child->err().find(std::string("interrupted by ") +
                                (signal == SIGINT ? "SIGINT" : "SIGTERM")),
              std::string::npos)
        << output();
    EXPECT_EQ(device->completed_operations(), 0);
    // Nothing more goes out, and the port can be had again.
    const auto frames = device->frames().size();
    // Waits 1.5 s for one frame more than the device has and expects the wait to fail. With 20 ms
    // per answer, a transfer that was still running would have shown itself many times over by
    // then.
    EXPECT_FALSE(device->wait_for_frames(frames + 1, 1500ms));
    EXPECT_LT(device->image().size(), 256U * 200);
    EXPECT_TRUE(port_is_free(port));
}

// The signal number itself is the parameter; the name is chosen here so that the tests read SIGINT
// and SIGTERM instead of numbers.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

TEST_F(CliTest, OnATerminalTheLogIsColouredAndAProgressBarRuns) {
    start_device();
    PtyPair terminal;
    // Built directly and not through run(), because standard error has to be the pseudo-terminal:
    // the tool decides on colours and the bar by what it writes to.
    child = std::make_unique<ChildProcess>(
        BRINDLE_FLASH,
        std::vector<std::string>{"-p", device->port_path(), write_image(test_image(256 * 8))},
        terminal.master_fd(), terminal.slave_path());
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();
    const std::string err = child->err();
    EXPECT_NE(err.find("\033[32m["), std::string::npos) << "a green log line";
    EXPECT_NE(err.find("\033[34m["), std::string::npos) << "a blue log line";
    // The carriage return goes back to the start of the line and the escape sequence clears it, so
    // each step overwrites the one before. 8 packages of 256 bytes give the 2,048 shown.
    EXPECT_NE(err.find("\r\033[K[############] 100%  8/8 pkg  2,048/2,048 B"), std::string::npos)
        << "the bar at its end";
    EXPECT_NE(err.find("1/8 pkg"), std::string::npos);
}

// Needs no device: none of the three options opens a port.
TEST_F(CliTest, HelpVersionAndThePortsTheWindowOffers) {
    EXPECT_EQ(run_to_end({"--help"}), 0);
    EXPECT_NE(child->out().find("Exit status:"), std::string::npos);
    EXPECT_EQ(run_to_end({"--version"}), 0);
    // Compared whole, so a further line or a missing line end fails; the version and revision come
    // from the same build header as the tool's.
    EXPECT_EQ(child->out(),
              std::string("brindle-flash ") + kVersion + " (revision " + kRevision + ")\n");

    EXPECT_EQ(run_to_end({"--list-ports"}), 0) << output();
    std::vector<std::string> offered;
    // The expected list is made in the test process from the machine's own ports, with the
    // function that formats a port's line, and has to agree in content and order.
    for (const PortRecord& port : system_ports()) {
        offered.push_back(port_list_line(port));
    }
    EXPECT_EQ(lines_of(child->out()), offered);
}

}  // namespace
}  // namespace brindle::testing
