// --expect-sha256: the one release a line flashes goes out; any other image is refused before the
// port is touched.
#include <algorithm>
#include <cctype>

#include "cli_fixture.h"
#include "firmware/image_digest.h"
#include "line/exit_codes.h"
#include "testing/record_writer.h"
#include "tests/support/json_line.h"
#include "tests/support/sha256sum.h"

namespace brindle::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kImage = test_image(700);

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

struct ExpectCase {
    const char* name;
    bool hex_file;  // the file holds Intel HEX records of kImage, else kImage itself
    // What --expect-sha256 is given, from the digests of the file and of the image read from it.
    std::string (*expected)(const std::string& file_digest, const std::string& image_digest);
    bool flashed;  // otherwise refused, naming the image's digest and the one expected
};

void PrintTo(const ExpectCase& c, std::ostream* out) {
    *out << c.name;
}

class CliExpectedImage : public CliTest, public ::testing::WithParamInterface<ExpectCase> {};

TEST_P(CliExpectedImage, FlashesTheImageExpectedAndRefusesAnyOtherBeforeThePort) {
    const ExpectCase& c = GetParam();
    start_device();
    const std::string image_digest = sha256sum(write_image(kImage, "image.bin"));
    const std::string path = c.hex_file
                                 ? write_image(text_bytes(intel_hex_of(0, kImage)), "app.hex")
                                 : write_image(kImage, "app.bin");
    const std::string expected = c.expected(sha256sum(path), image_digest);

    const int status =
        run_to_end({"--json", "-p", device->port_path(), "--expect-sha256", expected, path});

    // The port's result; a summary may follow it.
    std::optional<JsonLine> result;
    for (const std::string& line : lines_of(child->out())) {
        if (auto object = JsonLine::read(line); object && object->text("type") == "result") {
            result = object;
        }
    }
    ASSERT_TRUE(result) << output();
    if (c.flashed) {
        EXPECT_EQ(status, 0) << output();
        EXPECT_EQ(device->updated_image(), kImage);
        EXPECT_EQ(result->text("sha256"), image_digest);
        return;
    }
    EXPECT_EQ(status, to_int(ExitCode::BadInput)) << output();
    EXPECT_EQ(result->text("message"),
              "Firmware file " + path + " has SHA-256 " + image_digest + ", expected " + expected);
    EXPECT_EQ(device->record().bytes_received, 0U) << "the port was written to";
    EXPECT_TRUE(port_is_free(device->port_path()));
}

INSTANTIATE_TEST_SUITE_P(
    Digests, CliExpectedImage,
    ::testing::Values(
        ExpectCase{"TheImageExpected", false,
                   [](const std::string&, const std::string& image) { return image; }, true},
        ExpectCase{"InUpperCase", false,
                   [](const std::string&, const std::string& image) { return upper(image); }, true},
        ExpectCase{"AnotherImage", false,
                   [](const std::string&, const std::string& image) {
                       std::string other = image;
                       other[10] = other[10] == '0' ? '1' : '0';
                       return other;
                   },
                   false},
        // The digest is the image's as sent, which the log and the result name.
        ExpectCase{"TheImageReadFromAHexFile", true,
                   [](const std::string&, const std::string& image) { return image; }, true},
        ExpectCase{"TheHexFileItself", true,
                   [](const std::string& file, const std::string&) { return file; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string refusal;
};

void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.name;
}

class CliExpectedImageUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliExpectedImageUsage, RefusesADigestItCannotUse) {
    const UsageCase& c = GetParam();
    start_device();
    // app.bin is the image, there to be read were the refusal late.
    const std::string image = write_image(kImage, "app.bin");
    std::vector<std::string> args = {"-p", device->port_path()};
    for (const std::string& arg : c.args) {
        args.push_back(arg == "app.bin" ? image : arg);
    }
    EXPECT_EQ(run_to_end(args), to_int(ExitCode::BadInput)) << output();
    EXPECT_NE(child->err().find(c.refusal), std::string::npos) << output();
    EXPECT_EQ(device->record().bytes_received, 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CliExpectedImageUsage,
    ::testing::Values(
        UsageCase{"TooShort",
                  {"--expect-sha256", "abc123", "app.bin"},
                  "--expect-sha256 takes the image's SHA-256 as 64 hexadecimal digits, not "
                  "'abc123'"},
        UsageCase{"NotHexadecimal",
                  {"--expect-sha256", std::string(63, 'a') + "g", "app.bin"},
                  "64 hexadecimal digits"},
        // The right digest and a wrong one, in either order: refused before the image is read.
        UsageCase{"TheRightDigestThenAWrongOne",
                  {"--expect-sha256", sha256_hex(kImage), "--expect-sha256", std::string(64, 'f'),
                   "app.bin"},
                  "--expect-sha256 is given twice with different digests"},
        UsageCase{"AWrongDigestThenTheRightOne",
                  {"--expect-sha256", std::string(64, 'f'), "--expect-sha256", sha256_hex(kImage),
                   "app.bin"},
                  "--expect-sha256 is given twice with different digests"},
        UsageCase{"WithAFactoryReset",
                  {"--factory-reset", "--expect-sha256", std::string(64, 'a')},
                  "--expect-sha256 is for a FIRMWARE file; a factory reset sends no image"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
