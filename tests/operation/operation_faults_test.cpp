// Operations against a device or a line that misbehaves.
#include "operation_fixture.h"

namespace brindle::testing {
namespace {

class SilentDevice : public OperationTest, public ::testing::WithParamInterface<int> {};

TEST_P(SilentDevice, GetsTheBootRequestSixTimesHalfASecondApartThenTheLoopGivesUp) {
    const std::string rate = std::to_string(GetParam());
    const bool slow = GetParam() == 9600;
    start_device({.silent = true});
    timing().boot_resend_pause = Timing{}.boot_resend_pause;
    choose(OperationKind::factory_reset, GetParam());
    // Twice: every operation gets its own boot re-sends, not only the first of a run.
    for (int operation = 1; operation <= 2; ++operation) {
        const auto before = boot_requests().size();
        front->start();
        ASSERT_TRUE(device->wait_for_frames(before + 6, 20s)) << dump();
        const auto requests = boot_requests();
        // The device's read times carry its own scheduling, which a busy machine delays by tens
        // of milliseconds; a re-send without its pause comes within a few.
        for (std::size_t i = before + 2; i < before + 6; ++i) {
            EXPECT_GE(requests[i].time - requests[i - 1].time, 400ms) << "re-send " << i - before;
        }
        if (slow) {
            // At this rate the loop is left without a word; the status keeps asking for boot.
            ASSERT_TRUE(front->wait_for_outcome("no_answer", 20s, operation));
            EXPECT_EQ(front->log_lines().back(), "Requesting boot mode...");
        } else {
            ASSERT_TRUE(front->wait_until([](const std::vector<Event>& events) {
                return events.back() == Event{"outcome", "no_answer", "", {}};
            }));
            const auto events = front->events();
            EXPECT_EQ(events[events.size() - 4],
                      (Event{"log", "Bootloader may be busy", "error", {}}));
            // What to check, in grey, naming the port and the rate.
            EXPECT_EQ(events[events.size() - 3],
                      (Event{"log",
                             "No answer on " + device->port_path() + " at " + rate +
                                 " baud: check that " + device->port_path() +
                                 " is the device's port, that the cable is plugged in at both "
                                 "ends, that the device's bootloader uses " +
                                 rate + " baud, and that the device is powered and in reach",
                             "detail",
                             {}}));
            EXPECT_EQ(events[events.size() - 2], (Event{"status", "Waiting", "error", {}}));
            EXPECT_GE(events.back().time - requests.back().time, 400ms);
        }
        EXPECT_EQ(boot_requests().size(), before + 6);
        // The controls stay with the operation until the operator presses Done.
        EXPECT_NE(front->events().back().kind, "enable");
        engine->stop_flashing();
        ASSERT_TRUE(front->wait_for_enable(operation));
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SilentDevice, ::testing::Values(115200, 9600));

TEST_F(OperationTest, ALostPackageReplyMakesThePackageGoAgainAfterAboutASecond) {
    start_device({.drop_ack_of_package = 2});
    const auto image = awkward_image(1500);
    ASSERT_NO_FATAL_FAILURE(flash(image));
    std::vector<Frame> second;
    for (const Frame& frame : device->frames()) {
        if (frame.kind == FrameKind::Package && frame.package_index == 2) {
            second.push_back(frame);
        }
    }
    ASSERT_EQ(second.size(), 2U) << dump();
    EXPECT_GE(second[1].time - second[0].time, 1000ms);
    EXPECT_EQ(second[0].bytes, second[1].bytes);
    EXPECT_EQ(device->image(), image);
}

TEST_F(OperationTest, ADuplicatedPackageReplySkipsNoPackage) {
    start_device({.duplicate_ack_of_package = 2});
    const auto image = awkward_image(2560);
    ASSERT_NO_FATAL_FAILURE(flash(image));
    EXPECT_EQ(device->image(), image);
    EXPECT_TRUE(device->errors().empty()) << dump();
}

TEST_F(OperationTest, RepliesSplitOverTwoReadsAreStillRecognised) {
    start_device({.split_replies = true, .split_pause = 30ms});
    const auto image = awkward_image(1000);
    ASSERT_NO_FATAL_FAILURE(flash(image));
    EXPECT_EQ(device->image(), image);
    EXPECT_EQ(frames_without_boot_requests().back().kind, FrameKind::ExitBoot);
}

TEST_F(OperationTest, RepliesWithTrailingBytesAreRecognised) {
    start_device({.reply_extra_bytes = 5});
    const auto image = awkward_image(700);
    ASSERT_NO_FATAL_FAILURE(flash(image));
    EXPECT_EQ(device->image(), image);
}

// The line's end is the first failure seen on it: the writes that fail after it are its
// consequences, and the operation ends at once with the read's failure as its reason.
TEST_F(OperationTest, ADeviceThatVanishesMidTransferEndsInAnErrorWithThePortClosed) {
    start_device({.vanish_after_package = 2});
    choose(OperationKind::flash, 115200, write_image(awkward_image(2560)));
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 30s)) << dump();
    ASSERT_TRUE(front->wait_for_enable(1, 10s));
    const auto lines = front->log_lines();
    const auto said = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    };
    const std::string lost = "cannot read " + device->port_path() + ": Input/output error";
    EXPECT_EQ(said("Serial read error: " + lost), 1) << dump();
    EXPECT_EQ(said("Error during operation: " + lost), 1) << dump();
    EXPECT_EQ(said("Error during operation: cannot write"), 0) << dump();
    EXPECT_EQ(said("Operation completed"), 0);
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"device_error"});
    EXPECT_EQ(front->reasons(), std::vector<std::string>{"Error during operation: " + lost});
    const auto statuses = front->events();
    EXPECT_TRUE(std::find(statuses.begin(), statuses.end(),
                          Event{"status", "Error", "error", {}}) != statuses.end());
    EXPECT_FALSE(probe().port()->is_open());
}

TEST_F(OperationTest, ADeviceThatStopsReadingMakesAWriteTimeOut) {
    start_device({.stop_reading_after_package = 1});
    // Re-send at every loop iteration so that the line's buffers fill within seconds.
    timing().resend_iterations = 0;
    choose(OperationKind::flash, 115200, write_image(awkward_image(256 * 40)));
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 120s)) << dump();
    const auto lines = front->log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("Error during operation: write to " + device->port_path() +
                                " timed out");
    })) << dump();
    ASSERT_TRUE(front->wait_for_enable(1, 10s));
}

}  // namespace
}  // namespace brindle::testing
