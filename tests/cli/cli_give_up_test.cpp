// The command line's give-up watches for a stall, not for a long run: the console front end
// in-process against the simulated device, with its give-up and the engine's long pauses
// shortened, so that a run can last several give-ups in test time.
#include <csignal>
#include <cstdio>
#include <memory>

#include "cli/console_front_end.h"
#include "cli_fixture.h"
#include "protocol/constants.h"
#include "testing/fast_timing.h"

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
    cli::RunTiming timing{fast_timing(), {}, {}};
    timing.watch.no_progress_limit = kGiveUp;
    cli::ConsoleFrontEnd front_end(options, output, timing);

    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + kRunDeadline;
    const cli::ExitCode code = front_end.run([&](std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the operation did not end";
            return SIGINT;
        }
        return 0;
    });
    const auto lasted = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(static_cast<int>(code), c.exit_status) << front_end.result().message;
    if (code == cli::ExitCode::Completed) {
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
        // The same give-up ends a real stall: re-sends of the awaited package are no progress.
        GiveUpCase{"AStall", {.mute_after_package = 3}, 256 * 8, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
