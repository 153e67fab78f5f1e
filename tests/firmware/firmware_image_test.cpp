/*
 * Loads firmware files through the engine and checks the image it then holds, what it logs and
 * displays, and the packages it cuts. Each test writes its input to a temporary folder, builds
 * EngineParts on a RecordingFrontEnd, calls load_image, and compares engine.image and the recorded
 * events with expected values. Package tests call prepare_package after a successful load, because
 * the package numbers, counted from 1, refer to the loaded image. Three tables cover package
 * sizes, file kinds and refused files; single tests cover the display events, the size limit and
 * hex text larger than its image.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>

#include "base/text_format.h"
#include "protocol/crc.h"
#include "testing/engine_parts.h"
#include "testing/record_writer.h"
#include "testing/recording_front_end.h"
#include "testing/temp_folder.h"
#include "tests/support/sha256sum.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using testing::Event;
using testing::RecordingFrontEnd;

// 31 is odd, so each block of 256 bytes holds every value once, and i / 256 moves each block on by
// one: byte 0 is 0, while byte 256 is 7936 + 1, which masks to 1. Neighbouring packages therefore
// differ, and a swapped or repeated one shows in a comparison. The sequence starts over after
// 65,536 bytes.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 256) & 0xFF);
    }
    return bytes;
}

// A file size with the split expected from it. For 1000 bytes: 3 full packets hold 768, the last
// holds 232, which makes 4 packages, and the last frame has 232 + 9 = 241 bytes.
struct ImageCase {
    const char* name;
    std::size_t size;
    // Counts packets of exactly 256 bytes; a size that is a multiple of 256 has last_packet 0 and
    // packages equal to this count.
    int full_packets;
    int last_packet;
    int packages;
    std::size_t last_frame_size;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failures instead of the struct's raw bytes.
void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

class PackageTable : public ::testing::TestWithParam<ImageCase> {};

// Checks the split computed at load time, then rebuilds the file from the frames, so that wrong
// counts and wrong contents both fail.
TEST_P(PackageTable, CutsTheImageWholeIntoNumberedCheckedPackages) {
    const ImageCase& c = GetParam();
    testing::TempFolder dir;
    const auto image = pattern(c.size);
    RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    const std::string path = dir.write("app.bin", image);
    ASSERT_TRUE(engine.load_image(path));
    EXPECT_EQ(engine.image.file_len, c.size);
    EXPECT_EQ(engine.image.full_packets, c.full_packets);
    EXPECT_EQ(engine.image.last_packet, c.last_packet);
    EXPECT_EQ(engine.image.full_packet_ui, c.packages);
    const auto lines = front.log_lines();
    // The next two checks index from the end of the log; with fewer than two lines, size() - 2
    // would wrap around.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[lines.size() - 2], "Packets to transfer: " + std::to_string(c.packages));
    EXPECT_EQ(lines.back(), "Image SHA-256: " + testing::sha256sum(path) + "; " +
                                with_thousands(c.size) + " bytes");

    std::vector<std::uint8_t> reassembled;
    for (int index = 1; index <= c.packages; ++index) {
        const auto frame = engine.prepare_package(index);
        const bool last = index == c.packages;
        // A full frame is 7 header bytes, 256 data bytes and 2 CRC bytes, 265 in all. The check
        // must stop the test on failure, since the subtraction and the fixed indexes below rely on
        // the size.
        ASSERT_EQ(frame.size(), last ? c.last_frame_size : 265U) << "package " << index;
        const std::size_t length = frame.size() - 9;
        EXPECT_EQ(frame[0], 0x55);
        EXPECT_EQ(frame[1], 0x66);
        EXPECT_EQ(frame[2], 0x33);
        // The number is sent high byte first, and so is the length after it: package 3 has 0x00
        // 0x03 here.
        EXPECT_EQ(frame[3] << 8 | frame[4], index);
        EXPECT_EQ(static_cast<std::size_t>(frame[5] << 8 | frame[6]), length);
        // The checksum covers the header as well as the data, everything before its own two bytes,
        // and is stored high byte first.
        const std::uint16_t crc = calc_crc(std::span(frame).first(frame.size() - 2));
        EXPECT_EQ(frame[frame.size() - 2] << 8 | frame[frame.size() - 1], crc);
        reassembled.insert(reassembled.end(), frame.begin() + 7, frame.end() - 2);
    }
    // Equality in length as well as content shows that no byte is dropped at a package boundary
    // and that a short last package carries no padding.
    EXPECT_EQ(reassembled, image);
}

// Sizes on both sides of the 256-byte boundary: 256 and 512 must not produce an empty extra
// package, 255 gives one frame a byte short of full, and 1 gives the smallest frame, 10 bytes.
INSTANTIATE_TEST_SUITE_P(Images, PackageTable,
                         ::testing::Values(ImageCase{"Bytes1000", 1000, 3, 232, 4, 241},
                                           ImageCase{"Bytes512", 512, 2, 0, 2, 265},
                                           ImageCase{"Bytes256", 256, 1, 0, 1, 265},
                                           ImageCase{"Bytes255", 255, 0, 255, 1, 264},
                                           ImageCase{"Bytes1", 1, 0, 1, 1, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// One file and what loading it must lead to. The file's bytes come from content unless bytes is
// filled in, which the cases in UTF-16, UTF-32 and raw binary need.
struct KindCase {
    const char* name;
    std::string content;
    bool raw_image;
    // The lines from "Firmware loaded" on, {path} for the file's path, {sha} for sha256sum's
    // digest of the bytes the image holds; or the refusal alone.
    std::vector<std::string> lines;
    // The bytes the engine must hold after the load. Empty means the file must be refused, and the
    // test derives the expected return value and number of displayed images from that.
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> bytes = {};  // the file's bytes, when not content's
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

// Puts the path and the digest in place of their marks, as often as they occur.
std::string filled(std::string text, const std::string& path, const std::string& sha) {
    for (const auto& [key, value] : {std::pair{std::string("{path}"), path}, {"{sha}", sha}}) {
        // The search starts from the beginning after each replacement, so a value must not contain
        // its own mark, or the loop would not end.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// The first record sets the upper address half to 0x0800, so the data lands at
// 0x08004000-0x08004001 and 0x08004004. The two addresses between them have no record and appear
// as 0xFF in the expected image.
const std::string kHex = testing::ihex_upper(0x0800) + testing::ihex(0x00, 0x4000, {1, 2}) +
                         testing::ihex(0x00, 0x4004, {3}) + testing::ihex_eof();

class FileKindTable : public ::testing::TestWithParam<KindCase> {};

TEST_P(FileKindTable, TheEngineSendsTheImageTheFileDescribesOrSaysWhatToDo) {
    const KindCase& c = GetParam();
    testing::TempFolder dir;
    const std::string path =
        dir.write("app.fw", c.bytes.empty() ? testing::text_bytes(c.content) : c.bytes);
    // The expected image gets a file of its own so that sha256sum digests the bytes to be sent;
    // for a hex file these differ from the bytes of the file loaded.
    const std::string image_path = dir.write("image.bin", c.image);
    RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    // Must be set before load_image: it decides whether hex text is read as records or sent as it
    // stands.
    engine.operation.firmware.reading = image_reading(c.raw_image);
    EXPECT_EQ(engine.load_image(path), !c.image.empty());
    EXPECT_EQ(engine.image.buffer, c.image);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
        expected.push_back(filled(line, path, testing::sha256sum(image_path)));
    }
    // Compares the entire log, so an additional line fails too, such as a "Firmware loaded" before
    // a refusal.
    EXPECT_EQ(front.log_lines(), expected);
    const auto images = front.shown_as<shown::ImageLoaded>();
    ASSERT_EQ(images.size(), c.image.empty() ? 0U : 1U);
    if (!c.image.empty()) {
        EXPECT_EQ(images[0].bytes, c.image.size());
        EXPECT_EQ(images[0].sha256, testing::sha256sum(image_path));
        // What was read from records is the line after "Firmware loaded"; a raw image has none.
        const bool from_records =
            expected.size() == 5 && expected[1].find("is sent as raw bytes") == std::string::npos;
        // A file found to be raw logs five lines just as a record file does, so the count alone
        // cannot tell them apart and the text of the second line decides. A file sent raw by
        // choice logs four.
        EXPECT_EQ(images[0].summary, from_records ? expected[1] : "");
        EXPECT_EQ(images[0].format != ImageFormat::raw, !images[0].summary.empty());
    }
}

// In the bad record, the last argument shifts the checksum: 1 + 1 + 2 = 4 calls for 0xFC, and 3
// more gives 0xFF. The ELF literal is split after \x7F because E is a hex digit and would join the
// escape; its 7 bytes and 57 zeros make 64.
INSTANTIATE_TEST_SUITE_P(
    Files, FileKindTable,
    ::testing::Values(
        KindCase{"IntelHexWithAGap",
                 kHex,
                 false,
                 {"Firmware loaded: app.fw", "Intel HEX: 0x08004000-0x08004004, 5 bytes",
                  "File size: 5 bytes", "Packets to transfer: 1", "Image SHA-256: {sha}; 5 bytes"},
                 {1, 2, 0xFF, 0xFF, 3}},
        KindCase{"IntelHexInUtf16",
                 "",
                 false,
                 {"Firmware loaded: app.fw",
                  "Intel HEX in UTF-16 BE text: 0x08004000-0x08004004, 5 bytes",
                  "File size: 5 bytes", "Packets to transfer: 1", "Image SHA-256: {sha}; 5 bytes"},
                 {1, 2, 0xFF, 0xFF, 3},
                 testing::unicode_text(kHex, 2, true)},
        KindCase{"RawImage",
                 "",
                 false,
                 {"Firmware loaded: app.fw",
                  "app.fw is sent as raw bytes: it is not Intel HEX or S-records",
                  "File size: 4 bytes", "Packets to transfer: 1", "Image SHA-256: {sha}; 4 bytes"},
                 {0x00, 0x50, 0x00, 0x20},
                 {0x00, 0x50, 0x00, 0x20}},
        KindCase{"TextInUtf32",
                 "",
                 false,
                 {"Firmware file {path} is UTF-32 LE text, neither Intel HEX nor S-records: it "
                  "holds no firmware image"},
                 {},
                 testing::unicode_text("flash app.hex\n", 4, false)},
        KindCase{"IntelHexSentRaw",
                 kHex,
                 true,
                 {"Firmware loaded: app.fw", "File size: " + with_thousands(kHex.size()) + " bytes",
                  "Packets to transfer: 1",
                  "Image SHA-256: {sha}; " + with_thousands(kHex.size()) + " bytes"},
                 testing::text_bytes(kHex)},
        KindCase{"IntelHexWithABadRecord",
                 testing::ihex(0x00, 0, {1}) + testing::ihex(0x00, 1, {2}, 3) + testing::ihex_eof(),
                 false,
                 {"Firmware file {path} is Intel HEX that cannot be read: line 2: checksum 0xFF, "
                  "the record's bytes call for 0xFC"},
                 {}},
        KindCase{"SRecord",
                 testing::srec(0, 0, {}) + testing::srec(1, 0x10, {7, 8}) + testing::srec(9, 0, {}),
                 false,
                 {"Firmware loaded: app.fw", "Motorola S-record: 0x00000010-0x00000011, 2 bytes",
                  "File size: 2 bytes", "Packets to transfer: 1", "Image SHA-256: {sha}; 2 bytes"},
                 {7, 8}},
        KindCase{"Elf",
                 std::string("\x7F"
                             "ELF\x02\x01\x01",
                             7) +
                     std::string(57, '\0'),
                 false,
                 {"Firmware file {path} is an ELF file: extract the image with objcopy -O binary"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 123,456 bytes are 482 full packages of 256 and 64 bytes left over, hence 483 packages and a
// short last one.
TEST(FirmwareImage, ReportsTheLoadAndEachPackageOnTheDisplay) {
    testing::TempFolder dir;
    RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    const std::string path = dir.write("app.bin", pattern(123456));
    ASSERT_TRUE(engine.load_image(path));
    EXPECT_EQ(
        front.events(),
        (std::vector<Event>{
            {"log", "Firmware loaded: app.bin", "success", {}},
            {"log", "app.bin is sent as raw bytes: it is not Intel HEX or S-records", "detail", {}},
            {"log", "File size: 123,456 bytes", "info", {}},
            {"log", "Packets to transfer: 483", "info", {}},
            {"log", "Image SHA-256: " + testing::sha256sum(path) + "; 123,456 bytes", "detail", {}},
            {"image", testing::sha256sum(path), "", {}},
            {"packets", "0/483", "", {}}}));
    const auto images = front.shown_as<shown::ImageLoaded>();
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(images[0].bytes, 123456U);
    EXPECT_EQ(images[0].packages, 483);
    EXPECT_EQ(images[0].format, ImageFormat::raw);
    EXPECT_EQ(images[0].summary, "");
    // Marks where the load's events end, so that the next comparison sees just those of one
    // prepare_package call.
    const auto before = front.events().size();
    engine.prepare_package(2);
    const auto events = front.events();
    // The address shown is the package's offset in the image: (2 - 1) * 256 = 0x100. Package 2 can
    // be prepared without package 1 before it.
    EXPECT_EQ(std::vector<Event>(events.begin() + static_cast<long>(before), events.end()),
              (std::vector<Event>{{"progress", std::to_string(2.0 / 483 * 100), "", {}},
                                  {"packets", "2/483", "", {}},
                                  {"current", "0x00000100", "", {}}}));
    engine.prepare_package(483);
    const auto packages = front.shown_as<shown::Packages>();
    // One report comes from the load and one from each of the two prepare_package calls; the
    // indexes below need all three.
    ASSERT_EQ(packages.size(), 3U);
    // None acknowledged once the image is loaded; with package 2, package 1; with the last, all
    // but its 64 bytes.
    const std::vector<std::array<std::uint64_t, 2>> bytes = {
        {packages[0].bytes_sent, packages[0].bytes_acknowledged},
        {packages[1].bytes_sent, packages[1].bytes_acknowledged},
        {packages[2].bytes_sent, packages[2].bytes_acknowledged}};
    EXPECT_EQ(bytes, (std::vector<std::array<std::uint64_t, 2>>{
                         {0, 0}, {512, 256}, {123456, 123456 - 64}}));
}

TEST(FirmwareImage, ProgressOfPackageThreeOfFourIsSeventyFivePercent) {
    testing::TempFolder dir;
    RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    ASSERT_TRUE(engine.load_image(dir.write("app.bin", pattern(1000))));
    engine.prepare_package(1);
    engine.prepare_package(3);
    const auto events = front.events();
    // Each prepare_package call adds three events, progress, packets and current, so the last six
    // are package 1's followed by package 3's.
    EXPECT_EQ(events[events.size() - 6].text, "25.000000");
    EXPECT_EQ(events[events.size() - 4].text, "0x00000000");
    EXPECT_EQ(events[events.size() - 3].text, "75.000000");
    EXPECT_EQ(events[events.size() - 2].text, "3/4");
    // The image has 4 packages, so number 5 is the first one past the end.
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

// Loads a good image first, then a file that must be refused, and checks that the first image
// survives the failure.
TEST_P(RefusedFiles, LeaveTheImageAsItWasAndSayWhy) {
    testing::TempFolder dir;
    dir.write("empty.bin", {});
    fs::create_directory(dir.path() / "folder");
    RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    ASSERT_TRUE(engine.load_image(dir.write("good.bin", pattern(1000))));

    // Joining with an absolute path discards the left side, so /proc/self/mem stays as it is while
    // the other names land in the temporary folder.
    const std::string path = (dir.path() / GetParam().file).string();
    std::string expected = GetParam().message;
    // Replaces the first mark only, 6 being the length of "{path}". Every message in the table
    // must contain it, since replace throws when find returns npos.
    expected.replace(expected.find("{path}"), 6, path);
    EXPECT_FALSE(engine.load_image(path));
    // The error has to be the last event, so nothing about an image may be shown after it.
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

// The package number takes two bytes in the frame, which caps an image at 65,535 * 256 =
// 16,776,960 bytes. One byte more would need package 65,536.
TEST(FirmwareImage, AnImageTooLargeToNumberIsRefusedWithTheLimit) {
    testing::TempFolder dir;
    RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    const std::string path = dir.write("huge.bin", std::vector<std::uint8_t>(16776961));
    EXPECT_FALSE(engine.load_image(path));
    EXPECT_EQ(front.log_lines().back(),
              "Firmware file is too large: " + path +
                  " has 16,776,961 bytes; the bootloader takes at most 16,776,960 bytes (65,535 "
                  "packages)");
    // No image was loaded before the refusal, so the count is still at its initial 0.
    EXPECT_EQ(engine.image.full_packet_ui, 0);

    const std::string largest = dir.write("largest.bin", std::vector<std::uint8_t>(16776960));
    ASSERT_TRUE(engine.load_image(largest));
    EXPECT_EQ(engine.image.full_packet_ui, 65535);
    // Byte 3 is the high half of the package number, and 65,535 is 0xFFFF.
    EXPECT_EQ(engine.prepare_package(65535)[3], 0xFF);
}

// Its text is larger than the largest raw image the bootloader takes; the image it describes is
// not.
TEST(FirmwareImage, AHexFileLargerThanTheLimitIsReadWhenItsImageFits) {
    testing::TempFolder dir;
    RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    std::vector<std::uint8_t> image(7 * 1024 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    }
    const std::string text = testing::intel_hex_of(0x08000000, image);
    // Guards the premise: two hex digits for each of 7,340,032 bytes make 14,680,064 characters,
    // and the records' own fields and line ends must take the text past the limit.
    ASSERT_GT(text.size(), MAX_IMAGE_SIZE);
    ASSERT_TRUE(engine.load_image(dir.write("large.hex", testing::text_bytes(text))))
        << front.log_lines().back();
    EXPECT_EQ(engine.image.buffer, image);
}

}  // namespace
}  // namespace brindle
