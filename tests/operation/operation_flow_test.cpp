// Whole operations against a well-behaved simulated device.
#include "firmware/image_digest.h"
#include "operation_fixture.h"
#include "testing/record_writer.h"

namespace brindle::testing {
namespace {

// Keeps the order of the events, so back() of the result is the last one shown of that kind. An
// empty result means that none was shown, which the factory reset test relies on.
std::vector<Event> of_kind(const std::vector<Event>& events, const std::string& kind) {
    std::vector<Event> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [&](const Event& event) { return event.kind == kind; });
    return found;
}

// Pins the whole exchange of one flash: the bytes on the line, the log, the statuses and the typed
// events. A change to any wording, order or frame shows up here.
TEST_F(OperationTest, FlashOfAThousandBytesSendsTheExchangeByteForByte) {
    start_device();
    // The real pauses: the second before package 1 must not make it go out twice.
    timing() = Timing{};
    const auto image = awkward_image(1000);
    ASSERT_NO_FATAL_FAILURE(flash(image));
    // The worker's own report follows once its wait loop wakes.
    ASSERT_TRUE(front->wait_until([](const std::vector<Event>& events) {
        // Either line ends the wait: the report with the duration, or the wait loop running out of
        // re-sends on a slow machine.
        return std::any_of(events.begin(), events.end(), [](const Event& event) {
            return event.text.starts_with("Operation completed successfully in") ||
                   event.text == "Bootloader may be busy";
        });
    }));

    std::vector<std::vector<std::uint8_t>> expected = {bytes_of(boot_request())};
    for (int index = 1; index <= 4; ++index) {
        // Packages count from 1 and offsets from 0: package 1 starts at 0 and package 4 at 768,
        // where min leaves it the last 1000 - 768 = 232 bytes.
        const std::size_t offset = static_cast<std::size_t>(index - 1) * 256;
        expected.push_back(build_package(
            index, std::span(image).subspan(offset, std::min<std::size_t>(256, 1000 - offset))));
    }
    expected.push_back(bytes_of(prepare_command(START_UPDATE)));
    expected.push_back(bytes_of(prepare_command(EXIT_BOOT)));
    std::vector<std::vector<std::uint8_t>> sent;
    // The empty check lets the opening boot request through and drops the later ones, whose number
    // depends on timing. If the first frame were of another kind it would be kept as well, and the
    // comparison would fail.
    for (const Frame& frame : device->frames()) {
        // Boot requests after the first come from the wait loop once the last package is out.
        if (frame.kind != FrameKind::BootRequest || sent.empty()) {
            sent.push_back(frame.bytes);
        }
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(device->image(), image);
    EXPECT_TRUE(device->errors().empty()) << dump();

    auto lines = front->log_lines();
    // A slow machine may run out of boot re-sends.
    std::erase(lines, "Bootloader may be busy");
    // This line accompanies "Bootloader may be busy" when the wait loop gives up, so both have to
    // go before the lines are counted.
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("No answer on "); });
    // 18 fixed lines, the one with the duration and the closing one. The assertion also keeps the
    // range and the indices 18 and 19 below within bounds.
    ASSERT_EQ(lines.size(), 20U) << dump();
    // Four packages give only three "acknowledged, sending" lines, because the last
    // acknowledgement has no next package to name and leads to "All packages transferred
    // successfully" instead.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 18),
        (std::vector<std::string>{
            "Starting Firmware Flash at 115200 baud", "Starting firmware flash...",
            "Firmware loaded: app.bin",
            "app.bin is sent as raw bytes: it is not Intel HEX or S-records",
            "File size: 1,000 bytes", "Packets to transfer: 4",
            "Image SHA-256: " + sha256_hex(image) + "; 1,000 bytes",
            "Connected to " + device->port_path() + " at 115200 baud", "Requesting boot mode...",
            "Bootloader ready to receive commands", "Starting firmware transfer...",
            "Package 1 acknowledged, sending package 2",
            "Package 2 acknowledged, sending package 3",
            "Package 3 acknowledged, sending package 4", "All packages transferred successfully",
            "115200", "Firmware transferred, exiting boot mode. Done.",
            "Operation completed successfully!"}));
    // The duration differs from run to run, so only its form is checked. regex_match has to cover
    // the whole line, so extra text at either end fails.
    EXPECT_TRUE(std::regex_match(
        lines[18], std::regex(R"(Operation completed successfully in \d+\.\d\d seconds)")))
        << lines[18];
    EXPECT_EQ(lines[19], "Serial port closed");

    const auto events = front->events();
    EXPECT_EQ(events.front(), (Event{"baud", "115200", "", {}}));
    EXPECT_EQ(events[1].kind, "disable");
    EXPECT_EQ(events.back().kind, "enable");
    auto statuses = of_kind(events, "status");
    // "Waiting" is the status shown when the wait loop gives up, so it depends on the machine like
    // the two log lines removed above.
    std::erase(statuses, Event{"status", "Waiting", "error", {}});
    // "Completed" is expected twice, just as the log holds two completion lines.
    EXPECT_EQ(statuses, (std::vector<Event>{{"status", "Connected", "success", {}},
                                            {"status", "Requesting boot", "warning", {}},
                                            {"status", "Bootloader ready", "success", {}},
                                            {"status", "Completed", "success", {}},
                                            {"status", "Completed", "success", {}}}));
    EXPECT_EQ(of_kind(events, "packets").back().text, "4/4");
    // The offset at which the last package starts: 3 * 256 = 768 = 0x300, not the end of the
    // image.
    EXPECT_EQ(of_kind(events, "current").back().text, "0x00000300");
    EXPECT_EQ(of_kind(events, "progress").back().text, "100.000000");
    EXPECT_FALSE(probe().port()->is_open());

    // The events say what the log says, for front ends that keep no log.
    const auto images = front->shown_as<shown::ImageLoaded>();
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(images[0].bytes, 1000U);
    EXPECT_EQ(images[0].packages, 4);
    EXPECT_EQ(images[0].sha256, sha256_hex(image));
    const auto packages = front->shown_as<shown::Packages>();
    ASSERT_FALSE(packages.empty());
    // The last of these events dates from the sending of package 4: all 1,000 bytes are out, but
    // only the first three packages, 3 * 256 = 768 bytes, are acknowledged. The final
    // acknowledgement shows in the milestones below instead.
    EXPECT_EQ(packages.back().bytes_sent, 1000U);
    EXPECT_EQ(packages.back().bytes_acknowledged, 768U);
    // A slow machine may end the wait for the bootloader before its answer: the end that counts
    // is the last.
    const auto ends = front->shown_as<shown::Ended>();
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().outcome, Outcome::completed);
    EXPECT_EQ(ends.back().reached, (Milestones{.bootloader_answered = true,
                                               .all_acknowledged = true,
                                               .install_acknowledged = true,
                                               .exit_acknowledged = true}));
    // A lower bound only, as re-sent requests may add to the count.
    EXPECT_GE(ends.back().boot_requests, 1);
}

// At this rate the log says "Firmware updated" where the faster flash says "Firmware transferred,
// exiting boot mode. Done.". The 300 bytes make two packages, 256 and 44.
TEST_F(OperationTest, AtNineThousandSixHundredTheFlashCompletesOnTheStartUpdateReply) {
    start_device();
    ASSERT_NO_FATAL_FAILURE(flash(awkward_image(300), 9600));
    const auto after = logs_after("All packages transferred successfully");
    // The three lines compared below and the closing one. The number is left open because other
    // lines may stand between them.
    ASSERT_GE(after.size(), 4U) << dump();
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3),
              (std::vector<std::string>{"9600", "Firmware updated",
                                        "Operation completed successfully!"}));
    EXPECT_EQ(after.back(), "Serial port closed");
    // The exit command is still sent, although the flash does not wait for its reply. Boot
    // requests are left out because a late re-send could otherwise be the last frame.
    EXPECT_EQ(frames_without_boot_requests().back().kind, FrameKind::ExitBoot);
    EXPECT_EQ(device->line_settings().baud, 9600);
    // The install's acknowledgement ends the flash; the exit's is not awaited.
    EXPECT_EQ(
        front->shown_as<shown::Ended>().back().reached,
        (Milestones{
            .bootloader_answered = true, .all_acknowledged = true, .install_acknowledged = true}));
}

TEST_F(OperationTest, FactoryResetSendsResetThenExit) {
    start_device();
    choose(OperationKind::factory_reset, 115200);
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 30s)) << dump();
    // Boot requests are kept here, so the comparison also demands that exactly one was sent.
    std::vector<FrameKind> kinds;
    for (const Frame& frame : device->frames()) {
        kinds.push_back(frame.kind);
    }
    EXPECT_EQ(kinds, (std::vector<FrameKind>{FrameKind::BootRequest, FrameKind::FactoryReset,
                                             FrameKind::ExitBoot}));
    const auto lines = front->log_lines();
    // Eight fixed lines, the one with the duration and the closing one; the indices below depend
    // on it.
    ASSERT_EQ(lines.size(), 10U) << dump();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 8),
        (std::vector<std::string>{
            "Starting Factory Reset at 115200 baud", "Starting factory reset...",
            "Connected to " + device->port_path() + " at 115200 baud", "Requesting boot mode...",
            "Bootloader ready to receive commands", "Sending factory reset command...",
            "Factory reset acknowledged", "Operation completed successfully!"}));
    EXPECT_TRUE(std::regex_match(
        lines[8], std::regex(R"(Operation completed successfully in \d+\.\d\d seconds)")));
    EXPECT_EQ(lines[9], "Serial port closed");
    const auto events = front->events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        Event{"log", "Sending factory reset command...", "command", {}}),
              events.end());
    // A reset sends no packages, so the events about packages, offsets and images must be absent
    // altogether.
    EXPECT_TRUE(of_kind(events, "packets").empty());
    EXPECT_TRUE(of_kind(events, "current").empty());
    EXPECT_TRUE(front->shown_as<shown::ImageLoaded>().empty());
    // Unlike the flash at 9600 baud, a reset ends with its exit acknowledged. The flags for
    // packages and install stay unset.
    EXPECT_EQ(
        front->shown_as<shown::Ended>().back().reached,
        (Milestones{
            .bootloader_answered = true, .reset_acknowledged = true, .exit_acknowledged = true}));
}

TEST_F(OperationTest, AFlashAfterAFactoryResetStartsAfreshOnTheSamePort) {
    start_device();
    choose(OperationKind::factory_reset, 115200);
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 30s)) << dump();
    // The reset's "enable" has to be in before flash is called: flash counts those events at its
    // start and waits for one more, so a late one would be taken for its own.
    ASSERT_TRUE(front->wait_for_enable(1, 10s));

    const auto image = awkward_image(2000);
    // The device keeps the frames of both operations in one list, so this count marks where the
    // flash's frames begin.
    const auto frames_before = device->frames().size();
    ASSERT_NO_FATAL_FAILURE(flash(image));
    const auto frames = device->frames();
    // The flash asks for the bootloader before it sends any package; on a busy machine the
    // answer may come after a re-sent request.
    ASSERT_GT(frames.size(), frames_before + 1);
    EXPECT_EQ(frames[frames_before].kind, FrameKind::BootRequest);
    const auto first =
        std::find_if(frames.begin() + static_cast<std::ptrdiff_t>(frames_before), frames.end(),
                     [](const Frame& frame) { return frame.kind != FrameKind::BootRequest; });
    ASSERT_NE(first, frames.end());
    EXPECT_EQ(first->kind, FrameKind::Package);
    // Numbering starts again at 1; nothing is carried over from the reset.
    EXPECT_EQ(first->package_index, 1);
    EXPECT_EQ(device->image(), image);
    EXPECT_TRUE(device->errors().empty()) << dump();
}

class ImageIntegrity : public OperationTest,
                       public ::testing::WithParamInterface<std::tuple<std::size_t, int>> {};

TEST_P(ImageIntegrity, TheDeviceReceivesTheFileByteForByte) {
    const auto [size, rate] = GetParam();
    start_device();
    const auto image = awkward_image(size);
    ASSERT_NO_FATAL_FAILURE(flash(image, rate));
    EXPECT_EQ(device->image(), image);
    EXPECT_EQ(device->updated_image(), image);
    EXPECT_EQ(device->line_settings().baud, rate);
    EXPECT_TRUE(device->errors().empty()) << dump();
}

// Six sizes at three rates give 18 tests. The sizes sit around the package limit: 255 and 256
// bytes fit in one package, while 257 needs a second with a single byte. 65537 is 256 * 256 + 1,
// so its package 257 starts at offset 0x10000, past what 16 bits can hold.
INSTANTIATE_TEST_SUITE_P(SizesAndRates, ImageIntegrity,
                         ::testing::Combine(::testing::Values<std::size_t>(1, 255, 256, 257, 1000,
                                                                           65537),
                                            ::testing::Values(9600, 115200, 921600)),
                         [](const auto& info) {
                             // Gives names such as Bytes257At9600, since GoogleTest accepts only
                             // letters, digits and underscores there.
                             return "Bytes" + std::to_string(std::get<0>(info.param)) + "At" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace brindle::testing

namespace brindle::testing {
namespace {

TEST_F(OperationTest, AnIntelHexFileGoesToTheDeviceAsTheImageItDescribes) {
    start_device();
    const auto first = awkward_image(600);
    const auto second = awkward_image(100);
    std::vector<std::uint8_t> image = first;
    // The hole between the two parts is expected to arrive as 0xFF: 600 + 300 + 100 = 1,000 bytes,
    // which from 0x08004000 end at 0x080043E7.
    image.insert(image.end(), 300, 0xFF);
    image.insert(image.end(), second.begin(), second.end());
    // The records of the second part come first, as nothing requires their order.
    std::string hex = intel_hex_of(0x08004000 + 900, second);
    // intel_hex_of closes its text with an end-of-file record. The one after the second part is
    // cut off because records behind it would lie past the end of the file; the one that comes
    // with the first part then closes the whole.
    hex.erase(hex.size() - ihex_eof().size());
    hex += intel_hex_of(0x08004000, first);

    choose(OperationKind::flash, 115200, write_image(text_bytes(hex), "app.hex"));
    front->start();
    ASSERT_TRUE(front->wait_for_log("Serial port closed", 60s)) << dump();
    EXPECT_EQ(device->image(), image);
    EXPECT_TRUE(device->errors().empty()) << dump();
    const auto loaded = logs_after("Firmware loaded: app.hex");
    ASSERT_GE(loaded.size(), 4U) << dump();
    EXPECT_EQ(std::vector<std::string>(loaded.begin(), loaded.begin() + 4),
              (std::vector<std::string>{"Intel HEX: 0x08004000-0x080043E7, 1,000 bytes",
                                        "File size: 1,000 bytes", "Packets to transfer: 4",
                                        "Image SHA-256: " + sha256_hex(image) + "; 1,000 bytes"}));
}

// The end names the refusal, the first failure, not the general line that follows it.
TEST_F(OperationTest, ARefusedFileEndsTheOperationWithTheRefusalAsItsReason) {
    start_device();
    // The file exists, so Start accepts the choice and it is the running operation that finds it
    // empty. That is why an outcome is expected here and not a StartRefusal.
    const std::string path = write_image({}, "empty.bin");
    choose(OperationKind::flash, 115200, path);
    front->start();
    // Waits for the controls and not for "Serial port closed", because the log of this operation
    // ends with the failed read.
    ASSERT_TRUE(front->wait_for_enable(1)) << dump();
    EXPECT_EQ(front->outcomes(), std::vector<std::string>{"file_refused"});
    EXPECT_EQ(front->reasons(), std::vector<std::string>{"Firmware file is empty: " + path});
    EXPECT_EQ(front->log_lines().back(), "Failed to read firmware file");
    // The file is refused before anything goes out, so the device has not even seen a boot
    // request.
    EXPECT_TRUE(device->frames().empty());
}

}  // namespace
}  // namespace brindle::testing
