// The command line's give-up watches for a stall, not for a long run: the console front end
// in-process against the simulated device, with its give-up and the engine's long pauses
// shortened, so that a run can last several give-ups in test time; and the program with its
// short timing against a device that stops answering, which the engine asks again and again.
#include <csignal>
#include <cstdio>
#include <memory>

#include "cli/options/options.h"
#include "cli/output/console_output.h"
#include "cli/system/interrupt_signals.h"
#include "cli_fixture.h"
#include "line/exit_codes.h"
#include "line/unattended_run.h"
#include "protocol/constants.h"
#include "testing/fast_timing.h"
#include "tests/cli/short_timing.h"

namespace brindle::testing {
namespace {

constexpr auto kGiveUp = 1s;

struct GiveUpCase {
    const char* name;
    devsim::Faults faults;
    std::size_t image_size;
    int exit_status;
};

void PrintTo(const GiveUpCase& c, std::ostream* out) {
    *out << c.name;
}

class CliGiveUp : public CliTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(CliGiveUp, CountsOnlyTimeInWhichNothingMoved) {
    const GiveUpCase& c = GetParam();
    start_device(c.faults);
    const auto image = test_image(c.image_size);
    cli::Options options;
    options.port = device->port_path();
    options.firmware = write_image(image);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    ASSERT_TRUE(err && out);
    cli::ConsoleOutput output({false, true, false}, err.get(), out.get());
    RunTiming timing{fast_timing(), {}, {}};
    timing.watch.no_progress_limit = kGiveUp;
    UnattendedRun front_end(cli::operator_choices(options), output, timing);

    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + kRunDeadline;
    const ExitCode code = front_end.run(cli::stop_on_signal([&](std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the operation did not end";
            return SIGINT;
        }
        return 0;
    }));
    const auto lasted = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(static_cast<int>(code), c.exit_status) << front_end.result().message;
    if (code == ExitCode::Completed) {
        EXPECT_GE(lasted, 3 * kGiveUp);
        EXPECT_EQ(device->updated_image(), image);
    } else {
        EXPECT_NE(front_end.result().message.find("no progress for 1 s"), std::string::npos)
            << front_end.result().message;
    }
    EXPECT_TRUE(port_is_free(device->port_path()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliGiveUp,
    ::testing::Values(
        // 200 packages, each answered after 20 ms: some four give-ups of packages.
        GiveUpCase{"AFlashOfSeveralGiveUps", {.turnaround = 20ms}, 256 * 200, 0},
        // The install is held for three give-ups while the device sends replies nobody awaits:
        // log lines, no package, no status.
        GiveUpCase{"ADeviceThatOnlyTalks",
                   {.hold_first_reply = ACK_STARTUPDATE,
                    .hold_for = 3s,
                    .chatter_reply = ACK_SENDPACKAGE,
                    .chatter_every = 200ms},
                   256 * 4,
                   0},
        // The same give-up ends a real stall.
        GiveUpCase{"AStall", {.mute_after_package = 3}, 256 * 8, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A device that stops answering has the engine send the awaited package again some once a
// second; the same package sent again moves nothing, and the give-up ends the stall well before
// the engine's longer time-out would.
TEST_F(CliTest, APackageSentAgainIsNoProgress) {
    const RunTiming timing = short_timing();
    ASSERT_GE(timing.watch.no_progress_limit,
              2 * timing.engine.resend_iterations * timing.engine.wait_loop_poll + 1s);
    ASSERT_GE(timing.engine.operation_timeout, timing.watch.no_progress_limit + 2s);
    start_device({.mute_after_package = 3});
    child = std::make_unique<ChildProcess>(
        BRINDLE_FLASH_SHORT_TIMING,
        std::vector<std::string>{"-p", device->port_path(), write_image(test_image(256 * 8))});
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), to_int(ExitCode::TimedOut)) << output();

    const std::string given_up =
        "no progress for " + std::to_string(timing.watch.no_progress_limit.count()) + " s";
    EXPECT_NE(child->err().find(given_up), std::string::npos)
        << "the give-up did not end the stall\n"
        << output();
    // Package 4 went again before the give-up: the stall outlasted a re-send.
    const auto frames = device->frames();
    EXPECT_GE(std::count_if(frames.begin(), frames.end(),
                            [](const devsim::Frame& frame) { return frame.package_index == 4; }),
              2)
        << output();
    EXPECT_TRUE(port_is_free(device->port_path()));
}

}  // namespace
}  // namespace brindle::testing
