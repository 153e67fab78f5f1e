// How each end of an operation, and each Start the engine refuses, becomes brindle-flash's exit
// status: the console front end run in-process against the simulated device, with the engine's own
// time-out shortened. The numbers are the documented ones, written out: a script branches on them.
#include <csignal>
#include <cstdio>
#include <memory>

#include "cli/options/options.h"
#include "cli/output/console_output.h"
#include "cli/system/interrupt_signals.h"
#include "cli_fixture.h"
#include "line/unattended_run.h"
#include "testing/engine_probe.h"
#include "tests/support/odd_paths.h"

namespace brindle::testing {
namespace {

// Drives the console front end inside the test process, so that the engine's timing can be changed
// and its result read directly, which a child process would not allow. One suite starts an
// operation and lets it end in each way the table lists; the other gives the engine options it
// refuses to start with. In both, a case's function builds the options after the device has
// started, temporary files stand in for the two output streams, and a callback takes the place of
// real signals: it returns a signal number to stop the run or 0 to let it go on.
struct OutcomeCase {
    const char* name;
    devsim::Faults faults;
    // Called when the device is up, since the options need its port path.
    std::function<cli::Options(CliTest&)> options;
    int exit_status;
    bool interrupt = false;  // SIGTERM once the transfer runs
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class CliOutcome : public CliTest, public ::testing::WithParamInterface<OutcomeCase> {};

// 700 bytes, the usual size here, are three packages; 0 makes the empty file that is refused.
cli::Options flash_options(CliTest& t, std::size_t size) {
    cli::Options options;
    options.port = t.device->port_path();
    options.firmware = t.write_image(test_image(size));
    return options;
}

TEST_P(CliOutcome, GivesTheDocumentedExitStatus) {
    const OutcomeCase& c = GetParam();
    start_device(c.faults);
    const cli::Options options = c.options(*this);
    // Declared before the output that writes to it: locals are destroyed in reverse order, so the
    // file is closed after its writer is gone.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    ASSERT_TRUE(err && out);
    cli::ConsoleOutput output({false, true, false}, err.get(), out.get());
    UnattendedRun front_end(cli::operator_choices(options), output);
    // Has to be set before run(). With 3 s, the case whose device holds an answer back for 60 s
    // ends by the engine's own time-out and well before that answer.
    EngineProbe(front_end.engine()).timing().operation_timeout = 3s;

    const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
    // The callback does the waiting between two looks at the operation, so it has to sleep for the
    // time it is given; returning at once would make the run spin.
    const ExitCode code = front_end.run(cli::stop_on_signal([&](std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
        if (std::chrono::steady_clock::now() > deadline) {
            // Records the failure without leaving the function, which an ASSERT could not do in a
            // lambda that returns a value. The SIGINT that follows then ends the run instead of
            // letting the test hang.
            ADD_FAILURE() << "the operation did not end";
            return SIGINT;
        }
        // A wait of 0 ms just asks whether three frames have arrived yet, so looking does not hold
        // up the operation.
        const bool transferring =
            device->wait_for([](const devsim::Record& r) { return r.frames.size() >= 3; }, 0ms);
        return c.interrupt && transferring ? SIGTERM : 0;
    }));
    EXPECT_EQ(static_cast<int>(code), c.exit_status);
}

// The interrupted case has 100 packages at 20 ms each, about 2 s of transfer, which leaves room
// for the stop to come in the middle. The other rows leave the interrupt flag false.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CliOutcome,
    ::testing::Values(
        OutcomeCase{"Completed", {}, [](CliTest& t) { return flash_options(t, 700); }, 0},
        OutcomeCase{"DeviceError",
                    {.vanish_after_package = 2},
                    [](CliTest& t) { return flash_options(t, 2560); },
                    1},
        OutcomeCase{"FileRefused", {}, [](CliTest& t) { return flash_options(t, 0); }, 2},
        OutcomeCase{"PortFailure",
                    {},
                    [](CliTest& t) {
                        auto options = flash_options(t, 700);
                        options.port = "/dev/brindle-no-such-port";
                        return options;
                    },
                    3},
        OutcomeCase{
            "NoAnswer", {.silent = true}, [](CliTest& t) { return flash_options(t, 700); }, 4},
        OutcomeCase{"TheOperationsOwnTimeOut",
                    {.hold_first_reply = ACK_STARTUPDATE, .hold_for = 60s},
                    [](CliTest& t) { return flash_options(t, 700); },
                    5},
        OutcomeCase{"Interrupted",
                    {.turnaround = 20ms},
                    [](CliTest& t) { return flash_options(t, 256 * 100); },
                    130,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// A Start the engine refuses, each reason with its exit status and its closing message, run
// in-process as a command line that got past the options would. No frame reaches the line.
struct RefusalCase {
    const char* name;
    std::function<cli::Options(CliTest&, const OddPaths&)> options;
    StartRefusal::Reason reason;
    // A function of the options, because one of the messages quotes a path that is known only when
    // the test runs.
    std::function<std::string(const cli::Options&)> message;
    int exit_status;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class CliRefusal : public CliTest, public ::testing::WithParamInterface<RefusalCase> {};

// The whole of a file written by an output.
std::string contents_of(std::FILE* file) {
    // C asks for a flush or a repositioning between writing to a stream and reading from it; the
    // rewind also brings the reading back to the first byte.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    // Appends the count that was read, not the size of the buffer: 5,000 bytes come as 4,096 and
    // then 904, and a count of 0 ends the loop.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, n);
    }
    return text;
}

TEST_P(CliRefusal, EndsWithItsExitStatusAndReasonBeforeAnyFrame) {
    const RefusalCase& c = GetParam();
    start_device();
    // Lives until the end of the test, so the odd paths exist while the engine checks them and
    // while the message is compared.
    const OddPaths paths;
    const cli::Options options = c.options(*this, paths);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    ASSERT_TRUE(err && out);
    {
        // Its outputs are written out when it goes.
        cli::ConsoleOutput output({}, err.get(), out.get());
        UnattendedRun front_end(cli::operator_choices(options), output);
        // If the engine did start, the first look would already say SIGINT, so the run would end
        // as interrupted and fail the checks below instead of flashing the device.
        const ExitCode code =
            front_end.run(cli::stop_on_signal([](std::chrono::milliseconds) { return SIGINT; }));
        EXPECT_EQ(static_cast<int>(code), c.exit_status);
        // Checks the mapping from reason to status on its own, beside the number written out in
        // the table.
        EXPECT_EQ(code, exit_code_for(c.reason));
        EXPECT_EQ(front_end.result().message, c.message(options));
    }
    const std::vector<std::string> lines = lines_of(contents_of(err.get()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "brindle-flash: " + c.message(options));
    EXPECT_TRUE(device->frames().empty());
}

// Takes the path as it is and creates nothing, so a case can pass an empty, missing or unreadable
// one.
cli::Options flash_of(CliTest& t, std::string firmware) {
    cli::Options options;
    options.port = t.device->port_path();
    options.firmware = std::move(firmware);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, CliRefusal,
    ::testing::Values(
        RefusalCase{"NoPort",
                    [](CliTest& t, const OddPaths&) {
                        auto options = flash_of(t, t.write_image(test_image(700)));
                        // The firmware file stays valid, so the missing port is the one reason
                        // left to refuse.
                        options.port.clear();
                        return options;
                    },
                    StartRefusal::Reason::no_port,
                    [](const cli::Options&) { return std::string("Please select a serial port"); },
                    2},
        RefusalCase{
            "NoFirmwareFile", [](CliTest& t, const OddPaths&) { return flash_of(t, ""); },
            StartRefusal::Reason::no_firmware_file,
            [](const cli::Options&) { return std::string("Please select a firmware file"); }, 2},
        RefusalCase{"MissingFirmwareFile",
                    [](CliTest& t, const OddPaths&) { return flash_of(t, "/no/such/app.bin"); },
                    StartRefusal::Reason::firmware_file_missing,
                    [](const cli::Options&) {
                        return std::string("Selected file does not exist: /no/such/app.bin");
                    },
                    2},
        RefusalCase{"FirmwarePathThatCannotBeChecked",
                    [](CliTest& t, const OddPaths& paths) { return flash_of(t, paths.loop); },
                    StartRefusal::Reason::firmware_file_missing,
                    [](const cli::Options& options) {
                        // The path is put in from the options, as the link loop lies at a place
                        // made for this run.
                        return "cannot use the firmware file: Unable to check file " +
                               options.firmware + ": Too many levels of symbolic links";
                    },
                    2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
