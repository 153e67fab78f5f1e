// Operations that outlast the time-out, stall, or lose an acknowledgement near the re-send: the
// time-out watches for a stall, a re-send never goes out of order, and any package can go again.
#include "operation_fixture.h"

namespace brindle::testing {
namespace {

std::vector<Frame> packages_of(const std::vector<Frame>& frames) {
    std::vector<Frame> packages;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(packages),
                 [](const Frame& frame) { return frame.kind == FrameKind::Package; });
    return packages;
}

TEST_F(OperationTest, ATransferThatKeepsMovingOutlastsTheTimeOut) {
    start_device({.turnaround = 20ms});
    timing().operation_timeout = 1s;
    const auto image = awkward_image(256 * 150);  // 150 turnarounds and pauses: over 3 s
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(flash(image));
    EXPECT_GT(std::chrono::steady_clock::now() - start, 2 * timing().operation_timeout);
    EXPECT_EQ(front->count_log("Operation timed out (1 second)"), 0) << dump();
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"completed"});
    EXPECT_EQ(device->updated_image(), image);
}

// After "Bootloader may be busy" the operation listens with no time-out, as long as a device may
// take to be plugged in or powered; an answer well past the time-out carries it on to the end.
TEST_F(OperationTest, AnAnswerAfterBootloaderMayBeBusyComesPastTheTimeOutAndCarriesOn) {
    start_device({.hold_first_reply = ACK_ENTERBOOT, .hold_for = 2500ms});
    timing().operation_timeout = 1s;
    const auto image = awkward_image(256 * 2 + 10);
    ASSERT_NO_FATAL_FAILURE(flash(image));

    const auto requests = boot_requests();
    const auto replies = device->record().replies;
    ASSERT_FALSE(requests.empty());
    ASSERT_FALSE(replies.empty());
    EXPECT_GE(replies.front().time - requests.front().time, timing().operation_timeout + 1s);
    EXPECT_EQ(front->count_log("Bootloader may be busy"), 1) << dump();
    EXPECT_EQ(front->count_log("Operation timed out (1 second)"), 0) << dump();
    EXPECT_EQ(front->outcomes(), (std::vector<std::string>{"no_answer", "completed"}));
    EXPECT_EQ(device->updated_image(), image);
}

TEST_F(OperationTest, AStalledTransferTimesOutOneTimeOutAfterTheLastAcknowledgement) {
    start_device({.mute_after_package = 40, .turnaround = 20ms});
    timing().operation_timeout = 1s;
    timing().resend_iterations = 20;
    choose(OperationKind::flash, 115200, write_image(awkward_image(256 * 60)));
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 60s)) << dump();

    const auto replies = device->record().replies;
    ASSERT_FALSE(replies.empty());
    const auto events = front->events();
    const auto timed_out = std::find(events.begin(), events.end(),
                                     Event{"log", "Operation timed out (1 second)", "error", {}});
    ASSERT_NE(timed_out, events.end()) << dump();
    const auto quiet = timed_out->time - replies.back().time;
    EXPECT_GE(quiet, timing().operation_timeout - 50ms);
    EXPECT_LT(quiet, timing().operation_timeout + 10s);
    EXPECT_EQ(logs_after("Operation timed out (1 second)"),
              std::vector<std::string>{"Serial port closed"});
    EXPECT_NE(std::find(events.begin(), events.end(), Event{"status", "Timed out", "error", {}}),
              events.end());
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"timed_out"});
    EXPECT_EQ(front->reasons(), std::vector<std::string>{"Operation timed out (1 second)"});
    // The awaited package went again while the device was quiet; none after it.
    const auto packages = packages_of(device->frames());
    const auto awaited = std::find_if(packages.begin(), packages.end(),
                                      [](const Frame& frame) { return frame.package_index == 41; });
    ASSERT_NE(awaited, packages.end()) << dump();
    EXPECT_GE(packages.end() - awaited, 2);
    for (auto frame = awaited; frame != packages.end(); ++frame) {
        EXPECT_EQ(frame->package_index, 41);
    }
}

// A device whose answer comes just before, at or just after the moment the package goes again.
struct NearTheResend {
    const char* name;
    std::chrono::milliseconds turnaround;
};

class AnswersNearTheResend : public OperationTest,
                             public ::testing::WithParamInterface<NearTheResend> {};

TEST_P(AnswersNearTheResend, PackagesGoOutInOrderWithTheBootloadersPauseBetween) {
    // Longer than the device's read can be held up on a busy machine, shorter than the re-send.
    constexpr auto kPause = 100ms;
    start_device({.turnaround = GetParam().turnaround});
    timing().wait_loop_poll = 10ms;
    timing().resend_iterations = 10;  // about 110 ms of wait-loop turns
    package_pause = kPause;
    const auto image = awkward_image(256 * 12);
    ASSERT_NO_FATAL_FAILURE(flash(image));

    const auto packages = packages_of(device->frames());
    ASSERT_GE(packages.size(), 12U) << dump();
    for (std::size_t i = 1; i < packages.size(); ++i) {
        const int before = packages[i - 1].package_index;
        const int now = packages[i].package_index;
        EXPECT_TRUE(now == before + 1 || now == before)
            << "package " << now << " after package " << before;
        // Read times at the device carry its own scheduling: allow for a late first read. Without
        // the pause a package sent on the heels of a re-send comes within a few milliseconds.
        EXPECT_GE(packages[i].time - packages[i - 1].time, kPause - 60ms)
            << "package " << now << " after package " << before;
    }
    // Packets ("k/12") never moves backwards.
    int shown = 0;
    for (const Event& event : front->events()) {
        if (event.kind == "packets") {
            const int index = std::stoi(event.text);
            EXPECT_GE(index, shown) << "Packets " << event.text << " after " << shown;
            shown = index;
        }
    }
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_TRUE(device->errors().empty()) << dump();
}

INSTANTIATE_TEST_SUITE_P(Thresholds, AnswersNearTheResend,
                         ::testing::Values(NearTheResend{"JustBelow", 90ms},
                                           NearTheResend{"At", 110ms},
                                           NearTheResend{"JustAbove", 130ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each package's acknowledgement comes while its re-send waits out the bootloader's pause after
// the package: the re-send finds it and sends no copy, which the device would answer too, and whose
// second acknowledgement would be taken for the next package's.
TEST_F(OperationTest, AnAcknowledgementDuringTheResendsPauseStopsTheCopy) {
    constexpr auto kPause = 600ms;
    start_device({.turnaround = 250ms});
    timing().wait_loop_poll = 10ms;
    timing().resend_iterations = 3;  // due some 40 ms after the package: inside the pause
    package_pause = kPause;
    const auto image = awkward_image(256 * 3 + 40);
    ASSERT_NO_FATAL_FAILURE(flash(image));

    std::vector<int> sent;
    for (const Frame& frame : packages_of(device->frames())) {
        sent.push_back(frame.package_index);
    }
    EXPECT_EQ(sent, (std::vector<int>{1, 2, 3, 4})) << dump();
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_TRUE(device->errors().empty()) << dump();
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"completed"});
}

// A lost acknowledgement of the last package costs a re-send, as for any other package.
struct LostLastAnswer {
    const char* name;
    std::size_t size;
    int last;
};

class LosesTheLastAnswer : public OperationTest,
                           public ::testing::WithParamInterface<LostLastAnswer> {};

TEST_P(LosesTheLastAnswer, GetsTheLastPackageAgainAndInstallsTheImage) {
    const LostLastAnswer& c = GetParam();
    start_device({.drop_ack_of_package = c.last});
    timing().resend_iterations = 20;
    const auto image = awkward_image(c.size);
    ASSERT_NO_FATAL_FAILURE(flash(image));

    // On a busy machine an answer can come late enough for other packages to go again too.
    const auto packages = packages_of(device->frames());
    ASSERT_FALSE(packages.empty());
    EXPECT_EQ(packages.back().package_index, c.last);
    EXPECT_GE(std::count_if(packages.begin(), packages.end(),
                            [&](const Frame& frame) {
                                return frame.package_index == c.last &&
                                       frame.bytes == packages.back().bytes;
                            }),
              2)
        << dump();
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_EQ(device->completed_operations(), 1);
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"completed"});
}

INSTANTIATE_TEST_SUITE_P(Images, LosesTheLastAnswer,
                         ::testing::Values(LostLastAnswer{"EightPackages", 256 * 8, 8},
                                           LostLastAnswer{"ShortLastPackage", 256 * 7 + 100, 8},
                                           LostLastAnswer{"OnlyPackage", 200, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationTest, DoneBetweenCompletionAndCleanUpReportsNothingMore) {
    start_device();
    timing().cleanup_delay = 500ms;
    choose(OperationKind::flash, 115200, write_image(awkward_image(256 * 3)));
    front->start();
    // The worker's own report follows the moment the clean-up is scheduled.
    ASSERT_TRUE(front->wait_until(
        [](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(), [](const Event& event) {
                return event.text.starts_with("Operation completed successfully in ");
            });
        },
        30s))
        << dump();
    engine->stop_flashing();
    const auto after_done = front->events().size();
    // Well past the clean-up's delay and pause.
    std::this_thread::sleep_for(timing().cleanup_delay + timing().cleanup_pause + 1s);
    const auto events = front->events();
    EXPECT_EQ(events.size(), after_done) << dump();
    EXPECT_EQ(front->count_log("Serial port closed"), 0);
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"completed"});
}

}  // namespace
}  // namespace brindle::testing
