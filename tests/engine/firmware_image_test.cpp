#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "protocol/crc.h"
#include "testing/recording_front_end.h"
#include "tests/support/temp_folder.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using testing::Event;
using testing::RecordingFrontEnd;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 256) & 0xFF);
    }
    return bytes;
}

struct ImageCase {
    const char* name;
    std::size_t size;
    int full_packets;
    int last_packet;
    int packages;
    std::size_t last_frame_size;
};

void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

class PackageTable : public ::testing::TestWithParam<ImageCase> {};

TEST_P(PackageTable, CutsTheImageWholeIntoNumberedCheckedPackages) {
    const ImageCase& c = GetParam();
    testing::TempFolder dir;
    const auto image = pattern(c.size);
    RecordingFrontEnd front;
    FlashEngine& engine = front.engine;
    ASSERT_TRUE(engine.read_file(dir.write("app.bin", image)));
    EXPECT_EQ(engine.image.file_len, c.size);
    EXPECT_EQ(engine.image.full_packets, c.full_packets);
    EXPECT_EQ(engine.image.last_packet, c.last_packet);
    EXPECT_EQ(engine.image.full_packet_ui, c.packages);
    EXPECT_EQ(front.log_lines().back(), "Packets to transfer: " + std::to_string(c.packages));

    std::vector<std::uint8_t> reassembled;
    for (int index = 1; index <= c.packages; ++index) {
        const auto frame = engine.prepare_package(index);
        const bool last = index == c.packages;
        ASSERT_EQ(frame.size(), last ? c.last_frame_size : 265U) << "package " << index;
        const std::size_t length = frame.size() - 9;
        EXPECT_EQ(frame[0], 0x55);
        EXPECT_EQ(frame[1], 0x66);
        EXPECT_EQ(frame[2], 0x33);
        EXPECT_EQ(frame[3] << 8 | frame[4], index);
        EXPECT_EQ(static_cast<std::size_t>(frame[5] << 8 | frame[6]), length);
        const std::uint16_t crc = calc_crc(std::span(frame).first(frame.size() - 2));
        EXPECT_EQ(frame[frame.size() - 2] << 8 | frame[frame.size() - 1], crc);
        reassembled.insert(reassembled.end(), frame.begin() + 7, frame.end() - 2);
    }
    EXPECT_EQ(reassembled, image);
}

INSTANTIATE_TEST_SUITE_P(Images, PackageTable,
                         ::testing::Values(ImageCase{"Bytes1000", 1000, 3, 232, 4, 241},
                                           ImageCase{"Bytes512", 512, 2, 0, 2, 265},
                                           ImageCase{"Bytes256", 256, 1, 0, 1, 265},
                                           ImageCase{"Bytes255", 255, 0, 255, 1, 264},
                                           ImageCase{"Bytes1", 1, 0, 1, 1, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImage, ReportsTheLoadAndEachPackageOnTheDisplay) {
    testing::TempFolder dir;
    RecordingFrontEnd front;
    FlashEngine& engine = front.engine;
    ASSERT_TRUE(engine.read_file(dir.write("app.bin", pattern(123456))));
    EXPECT_EQ(front.events(),
              (std::vector<Event>{{"log", "Firmware loaded: app.bin", "success", {}},
                                  {"log", "File size: 123,456 bytes", "info", {}},
                                  {"log", "Packets to transfer: 483", "info", {}},
                                  {"packets", "0/483", "", {}}}));
    const auto before = front.events().size();
    engine.prepare_package(2);
    const auto events = front.events();
    EXPECT_EQ(std::vector<Event>(events.begin() + static_cast<long>(before), events.end()),
              (std::vector<Event>{{"progress", std::to_string(2.0 / 483 * 100), "", {}},
                                  {"packets", "2/483", "", {}},
                                  {"current", "0x00000100", "", {}}}));
}

TEST(FirmwareImage, ProgressOfPackageThreeOfFourIsSeventyFivePercent) {
    testing::TempFolder dir;
    RecordingFrontEnd front;
    FlashEngine& engine = front.engine;
    ASSERT_TRUE(engine.read_file(dir.write("app.bin", pattern(1000))));
    engine.prepare_package(1);
    engine.prepare_package(3);
    const auto events = front.events();
    EXPECT_EQ(events[events.size() - 6].text, "25.000000");
    EXPECT_EQ(events[events.size() - 4].text, "0x00000000");
    EXPECT_EQ(events[events.size() - 3].text, "75.000000");
    EXPECT_EQ(events[events.size() - 2].text, "3/4");
    EXPECT_THROW(engine.prepare_package(5), std::out_of_range);
}

struct RefusalCase {
    const char* name;
    std::string file;     // relative to the temporary folder, or absolute
    std::string message;  // "{path}" stands for the path as given
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedFiles : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedFiles, LeaveTheImageAsItWasAndSayWhy) {
    testing::TempFolder dir;
    dir.write("empty.bin", {});
    fs::create_directory(dir.path() / "folder");
    RecordingFrontEnd front;
    FlashEngine& engine = front.engine;
    ASSERT_TRUE(engine.read_file(dir.write("good.bin", pattern(1000))));

    const std::string path = (dir.path() / GetParam().file).string();
    std::string expected = GetParam().message;
    expected.replace(expected.find("{path}"), 6, path);
    EXPECT_FALSE(engine.read_file(path));
    EXPECT_EQ(front.events().back(), (Event{"log", expected, "error", {}}));
    EXPECT_EQ(engine.image.file_len, 1000U);
    EXPECT_EQ(engine.image.full_packet_ui, 4);
    EXPECT_EQ(engine.image.buffer, pattern(1000));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFiles,
    ::testing::Values(RefusalCase{"Missing", "missing.bin",
                                  "Unable to read file {path}: No such file or directory"},
                      RefusalCase{"Directory", "folder",
                                  "Firmware file is not a regular file: {path} (a folder)"},
                      // Opens, but every read fails, even for root.
                      RefusalCase{"Unreadable", "/proc/self/mem",
                                  "Unable to read file {path}: Input/output error"},
                      RefusalCase{"Empty", "empty.bin", "Firmware file is empty: {path}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImage, AnImageTooLargeToNumberIsRefusedWithTheLimit) {
    testing::TempFolder dir;
    RecordingFrontEnd front;
    FlashEngine& engine = front.engine;
    const std::string path = dir.write("huge.bin", std::vector<std::uint8_t>(16776961));
    EXPECT_FALSE(engine.read_file(path));
    EXPECT_EQ(front.log_lines().back(),
              "Firmware file is too large: " + path +
                  " has 16,776,961 bytes; the bootloader takes at most 16,776,960 bytes (65,535 "
                  "packages)");
    EXPECT_EQ(engine.image.full_packet_ui, 0);

    const std::string largest = dir.write("largest.bin", std::vector<std::uint8_t>(16776960));
    ASSERT_TRUE(engine.read_file(largest));
    EXPECT_EQ(engine.image.full_packet_ui, 65535);
    EXPECT_EQ(engine.prepare_package(65535)[3], 0xFF);
}

}  // namespace
}  // namespace brindle
