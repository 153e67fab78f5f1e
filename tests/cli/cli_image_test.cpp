// What brindle-flash makes of each kind of firmware file, and how every output names the image
// a device was sent.
#include <fstream>

#include "base/text_format.h"
#include "cli_fixture.h"
#include "line/exit_codes.h"
#include "testing/record_writer.h"
#include "tests/support/json_line.h"
#include "tests/support/sha256sum.h"

namespace brindle::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The image that records with a hole between two blocks stand for: `gap` bytes of 0xFF fill the
// hole, so the second block keeps its distance from the first. With 300 bytes, a gap of 100 and 40
// bytes the image is 440 bytes long, and the second block starts at offset 400.
Bytes with_gap(const Bytes& first, std::size_t gap, const Bytes& second) {
    Bytes image = first;
    image.insert(image.end(), gap, 0xFF);
    image.insert(image.end(), second.begin(), second.end());
    return image;
}

// The two blocks of the gap cases. Their lengths are built into the expected text: 300 + 100 + 40
// = 440 bytes from 0x08004000 end at 0x080041B7, so a change here has to be carried into the rows
// below.
const Bytes kFirst = test_image(300);
const Bytes kSecond = test_image(40);

// The block at the higher address, 0x08004190, comes first in the file, so an image put together
// in file order instead of address order would not match.
std::string hex_with_gap() {
    std::string hex = intel_hex_of(0x08004000 + 400, kSecond);
    // Takes the end-of-file record off the first block's text, so that the joined file has just
    // the one at its very end and the second block's records are not behind it.
    hex.erase(hex.size() - ihex_eof().size());
    return hex + intel_hex_of(0x08004000, kFirst);
}

// The data records leave holes on purpose: S1 fills 0x100-0x102, S2 0x104-0x105 and S3 0x108, so
// the image is 9 bytes with 0xFF at offsets 3, 6 and 7. The S5 record's 3 is the number of data
// records and has to follow if one is added. The S0 text is no part of the image.
std::string srecord_of_each_type() {
    return srec(0, 0, text_bytes("app")) + srec(1, 0x0100, {1, 2, 3}) + srec(2, 0x000104, {4, 5}) +
           srec(3, 0x00000108, {6}) + srec(5, 3, {}) + srec(9, 0x0100, {});
}

// Only the start has to look like ELF: the four magic bytes and the three after them are kept, and
// resize fills up to 300 bytes with zeros.
Bytes elf() {
    Bytes bytes = {0x7F, 'E', 'L', 'F', 0x01, 0x01, 0x01};
    bytes.resize(300, 0x00);
    return bytes;
}

// Starts with the signature of a zip's local file header; the rest is filler up to 200 bytes and
// holds no real archive.
Bytes zip() {
    Bytes bytes = {'P', 'K', 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00};
    bytes.resize(200, 0x11);
    return bytes;
}

// A raw image whose first byte happens to be the colon that opens an Intel HEX record. The zero
// byte after it is no hex digit, so the file has to go out unchanged, all 605 bytes, with a log
// line saying so.
Bytes colon_binary() {
    Bytes bytes = {':', 0x00, 0x50, 0x00, 0x20};
    const Bytes rest = test_image(600);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// One file and what becomes of it. The exit status picks the fields that count: with 0 the test
// looks at `image` and `read`, with any other status only at `refusal`. An empty `read` on a
// status of 0 also means that the notice about raw bytes must be missing, which fits only rows
// with `raw_option` set.
struct KindCase {
    const char* name;
    Bytes file;
    bool raw_option;
    int exit_status;
    Bytes image;          // what the device holds after a flash
    std::string read;     // the grey line of what was read from records, if any
    std::string refusal;  // the closing message of a refused file, {path} for its path
};

// googletest prints a parameter through this function when it finds one; the name keeps whole
// firmware files out of its messages.
void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

class CliFileKinds : public CliTest, public ::testing::WithParamInterface<KindCase> {};

// One run per row. The file always gets the name "firmware", without an extension, so its kind can
// only be told from its contents, and the expected log lines can name it.
TEST_P(CliFileKinds, ConvertsRecordsRefusesContainersAndSendsAnythingWithRaw) {
    const KindCase& c = GetParam();
    start_device();
    const std::string path = write_image(c.file, "firmware");
    std::vector<std::string> args = {"-p", device->port_path(), path};
    if (c.raw_option) {
        args.insert(args.begin(), "--raw");
    }
    EXPECT_EQ(run_to_end(args), c.exit_status) << output();
    const auto err = lines_of(child->err());
    // The refusal check below takes the last line with back(), which needs at least one.
    ASSERT_FALSE(err.empty());
    if (c.exit_status == 0) {
        EXPECT_EQ(device->updated_image(), c.image) << output();
        if (!c.read.empty()) {
            EXPECT_TRUE(
                logged_in_order({"Firmware loaded: firmware", c.read,
                                 "File size: " + with_thousands(c.image.size()) + " bytes"}));
        } else {
            EXPECT_TRUE(
                logged_in_order({"Firmware loaded: firmware",
                                 "File size: " + with_thousands(c.image.size()) + " bytes"}));
            EXPECT_EQ(child->err().find("is sent as raw bytes"), std::string::npos)
                << "--raw asked for it";
        }
        return;
    }
    // Refused before the port is opened: the device never hears a frame.
    std::string refusal = c.refusal;
    // The 6 is the length of "{path}". A refused row has to contain that placeholder: without it
    // find gives npos and replace throws.
    refusal.replace(refusal.find("{path}"), 6, path);
    // The refusal has to be the last line on standard error, whole and exact, so nothing may be
    // printed after it.
    EXPECT_EQ(err.back(), "brindle-flash: cannot use the firmware file: " + refusal) << output();
    EXPECT_TRUE(device->frames().empty());
}

// In the bad-checksum row the second record's bytes add up to 1 + 0 + 2 + 0 + 3 = 6, which calls
// for 0xFA; the 5 passed to ihex puts it off to the 0xFF in the message. The row cut short has two
// good records and no end-of-file record. Rows with --raw expect the file's own bytes back,
// whatever they look like.
INSTANTIATE_TEST_SUITE_P(
    Files, CliFileKinds,
    ::testing::Values(
        KindCase{"IntelHexWithAGap", text_bytes(hex_with_gap()), false, 0,
                 with_gap(kFirst, 100, kSecond), "Intel HEX: 0x08004000-0x080041B7, 440 bytes", ""},
        KindCase{"SRecordOfEachDataAndCountType", text_bytes(srecord_of_each_type()), false, 0,
                 Bytes{1, 2, 3, 0xFF, 4, 5, 0xFF, 0xFF, 6},
                 "Motorola S-record: 0x00000100-0x00000108, 9 bytes", ""},
        KindCase{"IntelHexWithABadChecksum",
                 text_bytes(ihex(0x00, 0, {1, 2}) + ihex(0x00, 2, {3}, 5) + ihex_eof()),
                 false,
                 to_int(ExitCode::BadInput),
                 {},
                 "",
                 "Firmware file {path} is Intel HEX that cannot be read: line 2: checksum 0xFF, "
                 "the record's bytes call for 0xFA"},
        KindCase{"Elf",
                 elf(),
                 false,
                 to_int(ExitCode::BadInput),
                 {},
                 "",
                 "Firmware file {path} is an ELF file: extract the image with objcopy -O binary"},
        KindCase{"Zip",
                 zip(),
                 false,
                 to_int(ExitCode::BadInput),
                 {},
                 "",
                 "Firmware file {path} is a zip archive: extract the firmware image from it and "
                 "choose that file"},
        KindCase{"ElfSentRaw", elf(), true, 0, elf(), "", ""},
        KindCase{"IntelHexSentRaw", text_bytes(hex_with_gap()), true, 0, text_bytes(hex_with_gap()),
                 "", ""},
        KindCase{"RawStartingWithAColon", colon_binary(), false, 0, colon_binary(),
                 "firmware is sent as raw bytes: it is not Intel HEX or S-records", ""},
        // As an editor on Windows saves it: the image the records describe, not the text.
        KindCase{"IntelHexInUtf16", unicode_text(hex_with_gap(), 2, false), false, 0,
                 with_gap(kFirst, 100, kSecond),
                 "Intel HEX in UTF-16 LE text: 0x08004000-0x080041B7, 440 bytes", ""},
        // Saved so without a byte-order mark: the records' characters beside zero bytes say it.
        KindCase{"IntelHexInUtf16BigEndianWithoutAMark", unmarked_utf16(hex_with_gap(), true),
                 false, 0, with_gap(kFirst, 100, kSecond),
                 "Intel HEX in UTF-16 BE text: 0x08004000-0x080041B7, 440 bytes", ""},
        KindCase{"SRecordInUtf16WithoutAMark", unmarked_utf16(srecord_of_each_type(), false), false,
                 0, Bytes{1, 2, 3, 0xFF, 4, 5, 0xFF, 0xFF, 6},
                 "Motorola S-record in UTF-16 LE text: 0x00000100-0x00000108, 9 bytes", ""},
        KindCase{"IntelHexInUtf16WithoutAMarkSentRaw", unmarked_utf16(hex_with_gap(), false), true,
                 0, unmarked_utf16(hex_with_gap(), false), "", ""},
        KindCase{"IntelHexInUtf16WithoutAMarkCutShort",
                 unmarked_utf16(ihex(0x00, 0, {1, 2}) + ihex(0x00, 2, {3}), false),
                 false,
                 to_int(ExitCode::BadInput),
                 {},
                 "",
                 "Firmware file {path} is Intel HEX that cannot be read: line 2: the file ends "
                 "without its end-of-file record (type 01): it may be cut short"},
        KindCase{"TextInUtf16",
                 unicode_text("flash app.hex\r\n", 2, false),
                 false,
                 to_int(ExitCode::BadInput),
                 {},
                 "",
                 "Firmware file {path} is UTF-16 LE text, neither Intel HEX nor S-records: it "
                 "holds no firmware image"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file beside the image it turns into. The two differ when records are converted, and the
// expected digest and size come from `image`, never from `file`.
struct SentCase {
    const char* name;
    Bytes file;
    bool raw_option;
    Bytes image;  // as sent, which sha256sum is run on
};

void PrintTo(const SentCase& c, std::ostream* out) {
    *out << c.name;
}

class CliSentImage : public CliTest, public ::testing::WithParamInterface<SentCase> {};

// Runs two devices of its own in one go, so that the end table is printed as well, and compares
// each place that names the image with what sha256sum says of the expected bytes.
TEST_P(CliSentImage, EveryOutputNamesTheImagesSha256AsSha256sumDoes) {
    const SentCase& c = GetParam();
    devsim::SimulatedDevice first;
    devsim::SimulatedDevice second;
    const std::string sha = sha256sum(write_image(c.image, "sent.bin"));
    const std::string size = with_thousands(c.image.size());
    const std::string log = write_image({}, "line.log");
    std::vector<std::string> args = {"-p",     first.port_path(), "-p", second.port_path(),
                                     "--json", "--log-file",      log,  write_image(c.file)};
    if (c.raw_option) {
        args.insert(args.begin(), "--raw");
    }
    ASSERT_EQ(run_to_end(args), 0) << output();
    std::ifstream file(log);
    std::stringstream logged;
    logged << file.rdbuf();
    const auto err = lines_of(child->err());
    int results = 0;
    for (const std::string& line : lines_of(child->out())) {
        const auto object = JsonLine::read(line);
        ASSERT_TRUE(object) << line;
        // Objects of other types share standard output with the results; only the results are
        // checked for the digest.
        if (object->text("type") != "result") {
            continue;
        }
        ++results;
        EXPECT_EQ(object->text("sha256"), sha);
        EXPECT_EQ(object->number("image_bytes"), static_cast<double>(c.image.size()));
    }
    // One result for each port. Without this count, output with no result at all would pass the
    // loop above.
    EXPECT_EQ(results, 2) << output();
    for (const auto* device : {&first, &second}) {
        const std::string port = device->port_path();
        EXPECT_EQ(device->updated_image(), c.image);
        // The log line after "Packets to transfer", on standard error and in the log file.
        const std::string line = port + ": Image SHA-256: " + sha + "; " + size + " bytes";
        EXPECT_TRUE(std::any_of(err.begin(), err.end(), [&](const std::string& l) {
            // Compared by its end, because a time stamp stands before the port.
            return l.ends_with(line);
        })) << output();
        EXPECT_NE(logged.str().find(line), std::string::npos) << logged.str();
        // The port's result in the log file and its row of the end table.
        EXPECT_NE(
            logged.str().find(port + ": brindle-flash: completed: firmware flashed into " + port),
            std::string::npos);
        EXPECT_NE(logged.str().find("; image SHA-256 " + sha + ", " + size + " bytes\n"),
                  std::string::npos)
            << logged.str();
        EXPECT_TRUE(std::any_of(err.begin(), err.end(), [&](const std::string& l) {
            // The space after the port keeps /dev/pts/1 from matching a row of /dev/pts/10. Log
            // lines start with their time stamp, so they cannot be taken for the row.
            return l.starts_with(port + " ") && l.find(" completed ") != std::string::npos &&
                   l.ends_with("  " + sha);
        })) << output();
    }
}

// The last two rows use the same hex text. Converted, it is the 440-byte image; with --raw it is
// the text itself, so the digest has to follow what was sent and not the name or kind of the file.
INSTANTIATE_TEST_SUITE_P(Images, CliSentImage,
                         ::testing::Values(SentCase{"Raw", test_image(700), false, test_image(700)},
                                           SentCase{"IntelHex", text_bytes(hex_with_gap()), false,
                                                    with_gap(kFirst, 100, kSecond)},
                                           SentCase{"IntelHexSentRaw", text_bytes(hex_with_gap()),
                                                    true, text_bytes(hex_with_gap())}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
