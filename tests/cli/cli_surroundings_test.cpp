// What goes on around a running brindle-flash never leaves a device half-written or a port in
// exclusive use: a stop longer than the give-up and the time-out, a terminal that hangs up, SIGHUP
// and SIGQUIT, standard input, output or error left closed, each with and without a log file.
// After each, the device's image and the port's exclusive use are judged, and the log file and
// the JSON lines that could be written hold the run's record and nothing else. The program is
// brindle-flash with its give-up, time-out and the bootloader's long pauses shortened: a stop can
// outlast them in test time, and every row runs in a second or a few.
#include <signal.h>
#include <unistd.h>

#include "cli_fixture.h"
#include "devsim/pty_pair.h"
#include "line/exit_codes.h"
#include "tests/cli/short_timing.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

// What happens to the program and the device once the transfer is under way, if anything.
using Event = std::function<void(ChildProcess&, PtyPair&, devsim::SimulatedDevice&)>;

struct SurroundingCase {
    std::string name;
    Event during;
    std::vector<int> closed;  // standard descriptors the program starts without
    bool log_file;
    int exit_status;
    bool whole;             // the device holds the whole image, installed
    std::string said = {};  // on standard error, when it can be read
    bool terminal = false;  // standard error is the program's controlling terminal
};

void PrintTo(const SurroundingCase& c, std::ostream* out) {
    *out << c.name;
}

class CliSurroundings : public CliTest, public ::testing::WithParamInterface<SurroundingCase> {};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_P(CliSurroundings, TheFlashEndsAsItsOwnAndThePortIsReleased) {
    const SurroundingCase& c = GetParam();
    // Some four seconds of transfer to act in, a package every 10 ms or so.
    start_device({.turnaround = 10ms});
    const auto image = test_image(c.during ? 256 * 300 : 256 * 20);
    const std::string port = device->port_path();
    const std::string log = path_of("run.log");
    std::vector<std::string> args = {"--json", "-p", port, write_image(image)};
    if (c.log_file) {
        args.insert(args.begin(), {"--log-file", log});
    }
    ChildOptions options;
    options.closed = c.closed;
    options.controlling_terminal = c.terminal;
    PtyPair terminal;
    child = std::make_unique<ChildProcess>(BRINDLE_FLASH_SHORT_TIMING, args,
                                           c.terminal ? terminal.master_fd() : -1,
                                           c.terminal ? terminal.slave_path() : "", options);
    if (c.during) {
        ASSERT_TRUE(device->wait_for_frames(25, kRunDeadline)) << output();
        c.during(*child, terminal, *device);
    }
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), c.exit_status) << output();

    if (c.whole) {
        EXPECT_EQ(device->updated_image(), image) << output();
        EXPECT_EQ(device->completed_operations(), 1);
    } else {
        EXPECT_EQ(device->completed_operations(), 0);
        EXPECT_LT(device->image().size(), image.size());
    }
    EXPECT_TRUE(device->errors().empty()) << device->errors().front();
    EXPECT_TRUE(port_is_free(port));
    if (!c.said.empty()) {
        EXPECT_NE(child->err().find(c.said), std::string::npos) << output();
    }

    const std::string outcome = outcome_name(static_cast<ExitCode>(c.exit_status));
    if (std::find(c.closed.begin(), c.closed.end(), STDOUT_FILENO) == c.closed.end()) {
        std::vector<JsonLine> objects;
        for (const std::string& line : lines_of(child->out())) {
            const auto object = JsonLine::read(line);
            ASSERT_TRUE(object) << line;
            objects.push_back(*object);
        }
        ASSERT_FALSE(objects.empty()) << output();
        EXPECT_EQ(objects.back().text("type"), "summary");
        EXPECT_EQ(objects.back().number("exit_code"), c.exit_status);
        EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                                [&](const JsonLine& object) {
                                    return object.text("type") == "result" &&
                                           object.text("outcome") == outcome;
                                }),
                  1)
            << output();
    }
    if (c.log_file) {
        // The log file is the run's record: its own lines once each, no JSON and no standard
        // error that landed in it.
        const std::string logged = file_text(log);
        EXPECT_EQ(count_of(logged, "Starting firmware transfer..."), 1U) << logged;
        EXPECT_EQ(count_of(logged, "brindle-flash: " + outcome + ": "), 1U) << logged;
        EXPECT_EQ(logged.find('{'), std::string::npos) << logged;
    }
}

// No answer waits on the line through the stop, to be read before the program decides anything:
// only its noticing the stop keeps the flash going. The device holds its answers from before the
// stop until the program has sent a frame after the hold began, and so has read every answer
// before it; the frame still unanswered goes again once the program runs on and is answered then.
void stop_past_every_give_up(ChildProcess& flasher, PtyPair&, devsim::SimulatedDevice& device) {
    const RunTiming timing = short_timing();
    device.hold_answers(true);
    ASSERT_TRUE(device.wait_for_frames(device.frames().size() + 1, kRunDeadline));
    flasher.send_signal(SIGSTOP);
    std::this_thread::sleep_for(
        std::max<std::chrono::milliseconds>(timing.watch.no_progress_limit,
                                            timing.engine.operation_timeout) +
        1s);
    flasher.send_signal(SIGCONT);
    device.hold_answers(false);
}

void hang_up(ChildProcess& flasher, PtyPair& terminal, devsim::SimulatedDevice&) {
    flasher.leave_terminal();
    terminal.close_master();
}

Event signal(int number) {
    return [number](ChildProcess& flasher, PtyPair&, devsim::SimulatedDevice&) {
        flasher.send_signal(number);
    };
}

std::vector<SurroundingCase> cases() {
    std::vector<SurroundingCase> rows = {
        {"StoppedLongerThanTheGiveUpAndTheTimeOut",
         stop_past_every_give_up,
         {},
         true,
         0,
         true,
         "firmware flashed into"},
        {"TerminalHangsUp", hang_up, {}, true, 0, true, "", true},
        {"Sighup", signal(SIGHUP), {}, false, 0, true, "firmware flashed into"},
        {"Sigquit", signal(SIGQUIT), {}, true, 130, false, "interrupted by SIGQUIT"},
    };
    const std::pair<int, const char*> standard[] = {
        {STDIN_FILENO, "StandardInput"},
        {STDOUT_FILENO, "StandardOutput"},
        {STDERR_FILENO, "StandardError"},
    };
    for (const auto& [fd, name] : standard) {
        for (const bool log_file : {false, true}) {
            const std::string said = fd == STDERR_FILENO ? ""
                                     : fd == STDOUT_FILENO
                                         ? "standard output was closed (Bad file descriptor)"
                                         : "firmware flashed into";
            rows.push_back({std::string(name) + "Closed" + (log_file ? "WithALogFile" : ""),
                            nullptr,
                            {fd},
                            log_file,
                            0,
                            true,
                            said});
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, CliSurroundings, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brindle::testing
