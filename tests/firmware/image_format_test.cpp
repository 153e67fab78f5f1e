// What a firmware file holds, told from its content: records read into the image they describe,
// files that only hold an image refused with what to do, everything else sent as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/image_digest.h"
#include "firmware/image_format.h"
#include "protocol/constants.h"
#include "testing/record_writer.h"

namespace brindle {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ihex;
using testing::ihex_eof;
using testing::ihex_upper;
using testing::srec;
using testing::text_bytes;
using testing::unicode_text;
using testing::unmarked_utf16;

// Builds the image expected from two separate records: the addresses between them are filled with
// 0xFF.
Bytes with_gap(const Bytes& first, std::size_t gap, const Bytes& second) {
    Bytes image = first;
    image.insert(image.end(), gap, 0xFF);
    image.insert(image.end(), second.begin(), second.end());
    return image;
}

// Pads a file signature with zeros to 64 bytes, enough to stand for a container whose remaining
// content does not matter here. A signature longer than size would be cut.
Bytes with_magic(Bytes magic, std::size_t size = 64) {
    magic.resize(size, 0x00);
    return magic;
}

// A tar file has no signature at its start; the header block begins with the member's name and
// carries "ustar" at offset 257. Detection therefore has to look well past the first bytes.
Bytes tar_header() {
    Bytes bytes(512, 0);
    const std::string name = "firmware.bin";
    std::copy(name.begin(), name.end(), bytes.begin());
    const std::string magic = "ustar";
    std::copy(magic.begin(), magic.end(), bytes.begin() + 257);
    return bytes;
}

// One file content and the outcome of decoding it. An empty refusal marks the file as usable, and
// then image and first_address are compared; otherwise they are ignored and the reason is searched
// for refusal.
struct FormatCase {
    const char* name;
    Bytes content;
    ImageFormat format;
    // Usable: the image and where it starts. Refused: a part of the reason.
    Bytes image;
    // Stays 0 for raw content, which has no addresses of its own.
    std::uint32_t first_address = 0;
    std::string refusal = {};
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

// The lengths of these two, 4 and 2 bytes, enter the expected gaps: kData at 0x4000 ends at
// 0x4003, so kMore at 0x4010 leaves 12 bytes to fill.
const Bytes kData = {0xDE, 0xAD, 0xBE, 0xEF};
const Bytes kMore = {0x01, 0x02};

// Five data records and the end record, the fifth with a character that is no ASCII: beyond the
// lines that tell UTF-16 records without a mark.
Bytes utf16_hex_damaged_on_line_5() {
    // Each record carries 4 bytes, so the addresses run 0, 4, 8, 12, 16 without gap or overlap,
    // and the damage is the one thing wrong with the file.
    std::string hex;
    for (std::uint16_t line = 0; line < 5; ++line) {
        hex += ihex(0x00, static_cast<std::uint16_t>(4 * line), kData);
    }
    // Little-endian and without a mark, so every ASCII character is its own byte followed by a
    // zero.
    Bytes bytes = unmarked_utf16(hex + ihex_eof(), false);
    // Counted in characters, not bytes. The records are equally long, so four times the first
    // one's length, line end included, is where the fifth starts.
    const std::size_t fifth = 4 * ihex(0x00, 0, kData).size();
    // Two bytes per character, and + 1 picks the high one. Character 3 of the record, after the
    // colon and two count digits, is the first address digit; its '0' turns from 0x0030 into
    // 0x0130.
    bytes.at(2 * (fifth + 3) + 1) = 0x01;
    return bytes;
}

// A raw image that starts as a UTF-16 record line does, and goes on as binary.
Bytes utf16_record_line_then_binary() {
    Bytes bytes = unmarked_utf16(ihex(0x00, 0, kData), false);
    // Taken as little-endian UTF-16, these bytes are 0x5000, 0x2000, 0x01C1 and 0x0800, none of
    // them ASCII, so the line after the valid record cannot be a record.
    const Bytes vector_table = {0x00, 0x50, 0x00, 0x20, 0xC1, 0x01, 0x00, 0x08};
    bytes.insert(bytes.end(), vector_table.begin(), vector_table.end());
    return bytes;
}

// The table behind FileKinds, grouped as Intel HEX, S-records, containers, raw content, and then
// text in UTF-16 and UTF-32 with and without a mark. Each case's name becomes part of its test
// name, so names must be unique and made of letters, digits and underscores.
std::vector<FormatCase> cases() {
    // A colon alone must not make a file Intel HEX: the byte after it is no hex digit.
    const Bytes raw_colon = {':', 0x00, 0x20, 0x00, 0x20, 0x41, 0x01, 0x00, 0x08, '\n', 0xFF};
    // Goes one step further, with ten hex digits after the colon before a zero byte breaks the
    // line. It must still be sent raw, not refused as a damaged record.
    const Bytes colon_hex_then_binary = {':', '1', '0', '0', '0',  '0',  '0',
                                         '0', '0', '0', '0', 0x00, 0x13, '\n'};
    // Starts with no record mark and no container signature, so it goes through unchanged.
    const Bytes vector_table = {0x00, 0x50, 0x00, 0x20, 0xC1, 0x01, 0x00, 0x08};
    // Some expected values worked out: segment 0x1000 counts times 16, so offset 0x0010 lands at
    // 0x00010010. Data at 0 and at 0x08000000 spans 0x08000004 = 134,217,732 bytes although it is
    // only 8 bytes long. In the record whose count says 5, the checksum 0xF2 would suit a count of
    // 4, and the refusal must name the count. The file starting like gzip differs in its third
    // byte, 0x00 instead of 0x08, and stays raw.
    return {
        {"HexWithGapsAndExtendedLinearAddress",
         text_bytes(ihex_upper(0x0800) + ihex(0x00, 0x4010, kMore) + ihex(0x00, 0x4000, kData) +
                    ihex(0x05, 0, {0x08, 0x00, 0x40, 0x01}) + ihex_eof()),
         ImageFormat::intel_hex, with_gap(kData, 12, kMore), 0x08004000},
        {"HexWithSegmentAddressLowerCaseAndBareLineFeeds",
         text_bytes(":020000021000EC\n:0400100001020304E2\n:00000001ff\n"), ImageFormat::intel_hex,
         Bytes{1, 2, 3, 4}, 0x00010010},
        {"HexAfterAByteOrderMark",
         text_bytes("\xEF\xBB\xBF" + ihex(0x00, 0x0100, kData) + ihex_eof()),
         ImageFormat::intel_hex, kData, 0x100},
        {"HexAfterBlankLines", text_bytes("\r\n  \n" + ihex(0x00, 0x0100, kData) + ihex_eof()),
         ImageFormat::intel_hex, kData, 0x100},
        {"HexWithStartSegmentAddress",
         text_bytes(ihex(0x03, 0, {0, 0, 0x01, 0x00}) + ihex(0x00, 0x0100, kData) + ihex_eof()),
         ImageFormat::intel_hex, kData, 0x100},
        {"HexWithBadChecksum",
         text_bytes(ihex_upper(0x0800) + ihex(0x00, 0, kData) + ihex(0x00, 4, kMore, 1) +
                    ihex_eof()),
         ImageFormat::intel_hex,
         {},
         0,
         "line 3: checksum 0x"},
        {"HexWithBadChecksumOnItsFirstLine",
         text_bytes(ihex(0x00, 0, kData, -1) + ihex_eof()),
         ImageFormat::intel_hex,
         {},
         0,
         "line 1: checksum"},
        {"HexWhoseCountDisagreesWithItsData",
         text_bytes(":0500000001020304F2\n:00000001FF\n"),
         ImageFormat::intel_hex,
         {},
         0,
         "line 1: its count says 5 data bytes, the record holds 4"},
        {"HexCutShort",
         text_bytes(ihex(0x00, 0, kData) + ihex(0x00, 4, kData)),
         ImageFormat::intel_hex,
         {},
         0,
         "line 2: the file ends without its end-of-file record"},
        {"HexWithARecordAfterItsEnd",
         text_bytes(ihex(0x00, 0, kData) + ihex_eof() + ihex(0x00, 4, kData)),
         ImageFormat::intel_hex,
         {},
         0,
         "line 3: a record after the end-of-file record"},
        {"HexWithOverlappingRecords",
         text_bytes(ihex(0x00, 0x10, kData) + ihex(0x00, 0x12, kMore) + ihex_eof()),
         ImageFormat::intel_hex,
         {},
         0,
         "line 2: the data at 0x00000012 overlaps line 1's"},
        {"HexWithUnknownRecordType",
         text_bytes(ihex(0x06, 0, kMore) + ihex_eof()),
         ImageFormat::intel_hex,
         {},
         0,
         "line 1: unknown record type 0x06"},
        {"HexWithAGarbledLine",
         text_bytes(ihex(0x00, 0, kData) + ":10zz\n" + ihex_eof()),
         ImageFormat::intel_hex,
         {},
         0,
         "line 2: 'z' (0x7A) is no hex digit"},
        {"HexSpanningMoreThanTheBootloaderTakes",
         text_bytes(ihex(0x00, 0, kData) + ihex_upper(0x0800) + ihex(0x00, 0, kData) + ihex_eof()),
         ImageFormat::intel_hex,
         {},
         0,
         "the records span 0x00000000-0x08000003, 134,217,732 bytes"},
        {"HexWithoutData",
         text_bytes(ihex_upper(0x0800) + ihex_eof()),
         ImageFormat::intel_hex,
         {},
         0,
         "no data record in it"},
        {"SRecord19WithHeaderCountAndS9",
         text_bytes(srec(0, 0, text_bytes("app")) + srec(1, 0x1000, kData) +
                    srec(1, 0x1008, kMore) + srec(5, 2, {}) + srec(9, 0x1000, {})),
         ImageFormat::srecord, with_gap(kData, 4, kMore), 0x1000},
        {"SRecordAfterAByteOrderMarkAndABlankLine",
         text_bytes("\xEF\xBB\xBF\n" + srec(1, 0x1000, kData) + srec(9, 0x1000, {})),
         ImageFormat::srecord, kData, 0x1000},
        {"SRecord28WithS6CountAndS8",
         text_bytes(srec(0, 0, {}) + srec(2, 0x123456, kData) + srec(6, 1, {}) +
                    srec(8, 0x123456, {})),
         ImageFormat::srecord, kData, 0x123456},
        {"SRecord37WithS7",
         text_bytes(srec(3, 0x08004000, kData) + srec(3, 0x08004004, kMore) +
                    srec(7, 0x08004000, {})),
         ImageFormat::srecord, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02}, 0x08004000},
        {"SRecordWithBadChecksum",
         text_bytes(srec(0, 0, {}) + srec(3, 0x100, kData, 1) + srec(7, 0, {})),
         ImageFormat::srecord,
         {},
         0,
         "line 2: checksum"},
        {"SRecordWhoseCountRecordDisagrees",
         text_bytes(srec(1, 0, kData) + srec(5, 3, {}) + srec(9, 0, {})),
         ImageFormat::srecord,
         {},
         0,
         "line 2: the count record says 3 data records, the file has 1 before it"},
        {"SRecordOfReservedTypeS4",
         text_bytes(srec(4, 0, kData) + srec(9, 0, {})),
         ImageFormat::srecord,
         {},
         0,
         "line 1: record type S4 is reserved"},
        {"SRecordCutShort",
         text_bytes(srec(1, 0, kData)),
         ImageFormat::srecord,
         {},
         0,
         "the file ends without its termination record"},
        {"Elf",
         with_magic({0x7F, 'E', 'L', 'F', 0x01, 0x01, 0x01}),
         ImageFormat::elf,
         {},
         0,
         "an ELF file: extract the image with objcopy -O binary"},
        {"Zip",
         with_magic({'P', 'K', 0x03, 0x04, 0x14, 0x00}),
         ImageFormat::zip,
         {},
         0,
         "a zip archive: extract the firmware image from it"},
        {"Gzip", with_magic({0x1F, 0x8B, 0x08, 0x00}), ImageFormat::gzip, {}, 0, "a gzip archive"},
        {"Xz",
         with_magic({0xFD, '7', 'z', 'X', 'Z', 0x00}),
         ImageFormat::xz,
         {},
         0,
         "an xz archive"},
        {"SevenZip",
         with_magic({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}),
         ImageFormat::seven_zip,
         {},
         0,
         "a 7z archive"},
        {"Tar", tar_header(), ImageFormat::tar, {}, 0, "a tar archive"},
        {"RawStartingWithAColon", raw_colon, ImageFormat::raw, raw_colon},
        {"RawStartingWithAColonAndHexDigits", colon_hex_then_binary, ImageFormat::raw,
         colon_hex_then_binary},
        {"RawStartingWithS", text_bytes("S9 is not a record\n"), ImageFormat::raw,
         text_bytes("S9 is not a record\n")},
        {"RawVectorTable", vector_table, ImageFormat::raw, vector_table},
        {"RawStartingLikeGzipWithAnotherMethod", Bytes{0x1F, 0x8B, 0x00, 0x01}, ImageFormat::raw,
         Bytes{0x1F, 0x8B, 0x00, 0x01}},
        // Text saved in UTF-16 or UTF-32 with its byte-order mark: the records in it are read,
        // and text without records is no image.
        {"HexInUtf16LittleEndian",
         unicode_text(ihex_upper(0x0800) + ihex(0x00, 0x4010, kMore) + ihex(0x00, 0x4000, kData) +
                          ihex_eof(),
                      2, false),
         ImageFormat::intel_hex, with_gap(kData, 12, kMore), 0x08004000},
        {"HexInUtf16BigEndian", unicode_text(ihex(0x00, 0x0100, kData) + ihex_eof(), 2, true),
         ImageFormat::intel_hex, kData, 0x100},
        {"HexInUtf32LittleEndian", unicode_text(ihex(0x00, 0x0100, kData) + ihex_eof(), 4, false),
         ImageFormat::intel_hex, kData, 0x100},
        {"HexInUtf32BigEndian", unicode_text(ihex(0x00, 0x0100, kData) + ihex_eof(), 4, true),
         ImageFormat::intel_hex, kData, 0x100},
        {"HexInUtf16WithABadChecksum",
         unicode_text(ihex(0x00, 0, kData) + ihex(0x00, 4, kMore, 1) + ihex_eof(), 2, false),
         ImageFormat::intel_hex,
         {},
         0,
         "Intel HEX that cannot be read: line 2: checksum 0x"},
        {"SRecordInUtf16LittleEndian",
         unicode_text(srec(1, 0x1000, kData) + srec(9, 0x1000, {}), 2, false), ImageFormat::srecord,
         kData, 0x1000},
        {"SRecordInUtf16BigEndian",
         unicode_text(srec(2, 0x123456, kData) + srec(8, 0x123456, {}), 2, true),
         ImageFormat::srecord, kData, 0x123456},
        {"SRecordInUtf32LittleEndian",
         unicode_text(srec(3, 0x08004000, kData) + srec(7, 0x08004000, {}), 4, false),
         ImageFormat::srecord, kData, 0x08004000},
        {"SRecordInUtf32BigEndian",
         unicode_text(srec(1, 0x1000, kData) + srec(9, 0x1000, {}), 4, true), ImageFormat::srecord,
         kData, 0x1000},
        {"TextInUtf16WithoutRecords",
         unicode_text(U"Release notes \U0001F680: flash app.hex\r\n", 2, false),
         ImageFormat::unicode_text,
         {},
         0,
         "UTF-16 LE text, neither Intel HEX nor S-records: it holds no firmware image"},
        {"TextInUtf32WithoutRecords",
         unicode_text("flash app.hex\n", 4, true),
         ImageFormat::unicode_text,
         {},
         0,
         "UTF-32 BE text, neither Intel HEX nor S-records"},
        // Records saved in UTF-16 without a mark: their characters beside zero bytes tell them.
        {"HexInUtf16LittleEndianWithoutAMark",
         unmarked_utf16(ihex_upper(0x0800) + ihex(0x00, 0x4010, kMore) + ihex(0x00, 0x4000, kData) +
                            ihex_eof(),
                        false),
         ImageFormat::intel_hex, with_gap(kData, 12, kMore), 0x08004000},
        {"HexInUtf16BigEndianWithoutAMark",
         unmarked_utf16(ihex(0x00, 0x0100, kData) + ihex_eof(), true), ImageFormat::intel_hex,
         kData, 0x100},
        {"SRecordInUtf16LittleEndianWithoutAMark",
         unmarked_utf16(srec(1, 0x1000, kData) + srec(9, 0x1000, {}), false), ImageFormat::srecord,
         kData, 0x1000},
        {"SRecordInUtf16BigEndianWithoutAMark",
         unmarked_utf16(srec(2, 0x123456, kData) + srec(8, 0x123456, {}), true),
         ImageFormat::srecord, kData, 0x123456},
        {"HexInUtf16WithoutAMarkDamagedFurtherOn",
         utf16_hex_damaged_on_line_5(),
         ImageFormat::intel_hex,
         {},
         0,
         "Intel HEX that cannot be read: line 5: "},
        {"RawStartingLikeUtf16Records", Bytes{':', 0x00, '1', 0x00, '0', 0x00, 0x13, 0x00, 0xC1},
         ImageFormat::raw, Bytes{':', 0x00, '1', 0x00, '0', 0x00, 0x13, 0x00, 0xC1}},
        {"RawWithAUtf16RecordLineThenBinary", utf16_record_line_then_binary(), ImageFormat::raw,
         utf16_record_line_then_binary()},
        // Bytes that only look like a mark: what follows is no text.
        {"RawStartingLikeAUtf16Mark", Bytes{0xFF, 0xFE, 0x01, 0x00, 0x00, 0x20, 0xC1, 0x01},
         ImageFormat::raw, Bytes{0xFF, 0xFE, 0x01, 0x00, 0x00, 0x20, 0xC1, 0x01}},
    };
}

class FileKinds : public ::testing::TestWithParam<FormatCase> {};

// Runs decode_image on the content alone, without a file or an engine, and checks either the image
// or the reason for refusing it.
TEST_P(FileKinds, ReadsRecordsRefusesContainersAndSendsTheRestAsItIs) {
    const FormatCase& c = GetParam();
    const DecodedImage decoded = decode_image(c.content, MAX_IMAGE_SIZE);
    // Checked for refused files too: a damaged hex file must still be reported as Intel HEX and
    // not fall back to raw, which would send its text to the device.
    EXPECT_EQ(decoded.format, c.format) << format_name(decoded.format);
    if (c.refusal.empty()) {
        // Stops here on a refusal and prints its reason, as the image comparisons below would say
        // nothing more.
        ASSERT_TRUE(decoded.usable) << decoded.refusal;
        EXPECT_EQ(decoded.bytes, c.image);
        EXPECT_EQ(decoded.first_address, c.first_address);
    } else {
        EXPECT_FALSE(decoded.usable);
        // A refusal must not leave a partly read image behind, for instance the records before a
        // bad checksum.
        EXPECT_TRUE(decoded.bytes.empty());
        EXPECT_NE(decoded.refusal.find(c.refusal), std::string::npos) << decoded.refusal;
    }
}

// The prefix makes this suite Content/FileKinds, which keeps it apart from the plain FileKinds
// tests below, whose fixture is a different class.
INSTANTIATE_TEST_SUITE_P(Content, FileKinds, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the summary line for both record formats, for raw content, and for records stored in
// UTF-16 with and without a mark.
TEST(FileKinds, SaysWhatWasReadFromRecords) {
    // 91,136 is 0x16400, so from 0x08004000 the image runs past 0x08010000 and the records have to
    // change the upper address half on the way.
    Bytes image(91'136);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    const DecodedImage hex =
        decode_image(text_bytes(testing::intel_hex_of(0x08004000, image)), MAX_IMAGE_SIZE);
    ASSERT_TRUE(hex.usable) << hex.refusal;
    EXPECT_EQ(hex.bytes, image);
    // The second address is that of the last byte, not the one after it: 0x08004000 + 0x16400 - 1
    // = 0x0801A3FF.
    EXPECT_EQ(hex.summary(), "Intel HEX: 0x08004000-0x0801A3FF, 91,136 bytes");

    const DecodedImage srecord =
        decode_image(text_bytes(srec(2, 0x10, kData) + srec(8, 0, {})), MAX_IMAGE_SIZE);
    EXPECT_EQ(srecord.summary(), "Motorola S-record: 0x00000010-0x00000013, 4 bytes");
    // These four bytes match no known format and are taken as raw, which has no address range to
    // describe.
    EXPECT_EQ(decode_image(kData, MAX_IMAGE_SIZE).summary(), "");
    // The encoding is named when the text is not plain, and the byte count is that of the image:
    // 4, not the length of the UTF-16 text.
    EXPECT_EQ(
        decode_image(unicode_text(srec(1, 0x10, kData) + srec(9, 0, {}), 2, true), MAX_IMAGE_SIZE)
            .summary(),
        "Motorola S-record in UTF-16 BE text: 0x00000010-0x00000013, 4 bytes");
    // Without a mark the byte order is worked out from the content, and the summary names it just
    // as it does for marked text.
    EXPECT_EQ(
        decode_image(unmarked_utf16(ihex(0x00, 0x10, kData) + ihex_eof(), false), MAX_IMAGE_SIZE)
            .summary(),
        "Intel HEX in UTF-16 LE text: 0x00000010-0x00000013, 4 bytes");
}

// Shows that the limit is the caller's argument and applies to the address span, gaps included,
// not to the number of data bytes.
TEST(FileKinds, AnImageUpToTheLimitIsLaidOutAndOneByteMoreIsNot) {
    // Two data bytes, one at 0 and one at 0x10000 + 0xFFFF = 0x1FFFF, so the image laid out from
    // them has 0x20000 = 131,072 bytes.
    const std::string both = ihex(0x00, 0, {1}) + ihex_upper(1) + ihex(0x00, 0xFFFF, {2});
    EXPECT_TRUE(decode_image(text_bytes(both + ihex_eof()), 0x20000).usable);
    // The same records with the limit one byte lower, 131,071, so that an off-by-one in the
    // comparison fails one of the two calls.
    const DecodedImage over = decode_image(text_bytes(both + ihex_eof()), 0x1FFFF);
    EXPECT_FALSE(over.usable);
    // The message has to give the range, the size and the limit that was passed in, not the
    // constant MAX_IMAGE_SIZE.
    EXPECT_NE(over.refusal.find("0x00000000-0x0001FFFF, 131,072 bytes; the bootloader takes at "
                                "most 131,071 bytes"),
              std::string::npos)
        << over.refusal;
}

// Known answers from FIPS 180-2, through the system's own implementation.
TEST(ImageDigest, MatchesTheStandardsKnownAnswers) {
    // Empty input still has a digest and must not be treated as an error.
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(text_bytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A long input, 15,625 whole blocks of 64 bytes, which leaves the padding a block of its own;
    // "abc" above fits into a single block with its padding.
    EXPECT_EQ(sha256_hex(Bytes(1'000'000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace brindle
