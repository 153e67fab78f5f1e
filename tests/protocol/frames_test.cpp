/*
 * Checks the bytes sent to the device and the judging of the bytes that come back. Commands are
 * fixed frames of eight bytes, while data packages carry an index, a length and a variable body;
 * both begin with 0x55 0x66 and end in a CRC sent high byte first. The boot request alone has
 * neither that header nor a checksum. Replies are judged from the start of a chunk, and the hex
 * text shows bytes for reading.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "protocol/br_flash_package.h"
#include "protocol/crc.h"
#include "protocol/frames.h"

namespace brindle {
namespace {

// A command code and the whole frame expected for it, written out with its CRC so that the test
// does not lean on calc_crc.
struct CommandCase {
    const char* name;
    int command;
    Bytes expected;
};

void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandFrames : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandFrames, AreByteForByteTheDevicesFrames) {
    const auto frame = prepare_command(GetParam().command);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    AllCommands, CommandFrames,
    testing::Values(
        CommandCase{"StartUpdate", START_UPDATE, {0x55, 0x66, 0x34, 0x00, 0x01, 0xAA, 0xC9, 0x8B}},
        CommandCase{"ExitBoot", EXIT_BOOT, {0x55, 0x66, 0x35, 0x00, 0x01, 0xAA, 0x35, 0x8A}},
        CommandCase{
            "FactoryReset", FACTORY_RESET, {0x55, 0x66, 0x36, 0x00, 0x01, 0xAA, 0x71, 0x8A}}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no error for an unknown command: the header stays, the four bytes after it are zero,
// and the frame still ends in a valid CRC.
TEST(CommandFrame, UnknownCommandLeavesTheBodyZeroButKeepsTheChecksum) {
    const auto frame = prepare_command(0x99);
    // The CRC covers the first six of the eight bytes, header included, and not itself.
    const std::uint16_t crc = calc_crc(std::span(frame).first(6));
    EXPECT_EQ(Bytes(frame.begin(), frame.end()),
              (Bytes{0x55, 0x66, 0, 0, 0, 0, static_cast<std::uint8_t>(crc >> 8),
                     static_cast<std::uint8_t>(crc & 0xFF)}));
}

TEST(BootRequest, IsTwoBytesWithoutChecksum) {
    const auto request = boot_request();
    EXPECT_EQ(Bytes(request.begin(), request.end()), (Bytes{0x10, 0x66}));
    EXPECT_EQ(ENTER_BOOT, 0x1066);
    EXPECT_EQ(FRAME_HEADER, 0x5566);
}

// Index 3 and length 16 each take two bytes, high byte first, so the frame has 7 + 16 + 2 = 25
// bytes. A short package is sent at its own length and not padded.
TEST(DataPackage, PartialPackageThreeOfSixteenBytes) {
    Bytes data(16);
    std::iota(data.begin(), data.end(), 0);
    Bytes expected{0x55, 0x66, 0x33, 0x00, 0x03, 0x00, 0x10};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.insert(expected.end(), {0xF9, 0x89});
    EXPECT_EQ(build_package(3, data), expected);
}

// The record and build_package must agree on the layout: 7 bytes before the data, 256 of data and
// 2 of CRC make 265. A new record is all zero.
TEST(DataPackage, FullRecordConcatenatesItsFieldsInLineOrder) {
    BrFlashPackage record;
    EXPECT_EQ(record.bytes(), Bytes(FULL_PACKAGE_SIZE, 0));

    Bytes data(PACKAGE_FRAME);
    std::iota(data.begin(), data.end(), 0);
    record.header = {0x55, 0x66};
    record.command = {0x33};
    record.packet_index = {0x01, 0x02};
    record.data_length = {0x01, 0x00};
    std::copy(data.begin(), data.end(), record.data.begin());
    // An index with two different bytes shows a swapped order, which 0x0101 would hide.
    const Bytes built = build_package(0x0102, data);
    // Taken from the built frame, so the comparison is about the place of the fields and not about
    // the checksum's value.
    record.crc16 = {built[FULL_PACKAGE_SIZE - 2], built[FULL_PACKAGE_SIZE - 1]};
    EXPECT_EQ(record.bytes(), built);
    EXPECT_EQ(built.size(), 265U);
}

TEST(HexText, WritesEachByteAsUpperCaseHex) {
    EXPECT_EQ(char_to_hex_str(Bytes{0x55, 0x66, 0x32}), "0x55 0x66 0x32");
    EXPECT_EQ(char_to_hex_str(Bytes{0x00, 0xAB, 0xFF}), "0x00 0xAB 0xFF");
    EXPECT_EQ(char_to_hex_str(Bytes{}), "");
}

// A chunk as read and the code it is judged as, where 1 means that no known reply stands at its
// start.
struct ReplyCase {
    const char* name;
    Bytes chunk;
    int code;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyRecognition : public testing::TestWithParam<ReplyCase> {};

// Nothing is searched for: a reply after a stray 0x00 is not recognised, and of two replies in a
// chunk only the first counts. ReplyReader is the one that finds replies anywhere in a stream.
TEST_P(ReplyRecognition, JudgesAChunkByItsFirstThreeBytes) {
    EXPECT_EQ(check_command(GetParam().chunk), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, ReplyRecognition,
    testing::Values(
        ReplyCase{"EnterBoot", {0x55, 0x66, 0x32}, ACK_ENTERBOOT},
        ReplyCase{"SendPackage", {0x55, 0x66, 0x33}, ACK_SENDPACKAGE},
        ReplyCase{"StartUpdate", {0x55, 0x66, 0x34}, ACK_STARTUPDATE},
        ReplyCase{"ExitBoot", {0x55, 0x66, 0x35}, ACK_EXITBOOT},
        ReplyCase{"FactoryReset", {0x55, 0x66, 0x36}, ACK_FACTORYRESET},
        ReplyCase{"TrailingBytesIgnored", {0x55, 0x66, 0x33, 0xDE, 0xAD}, ACK_SENDPACKAGE},
        ReplyCase{"UnknownCode37", {0x55, 0x66, 0x37}, 1},
        ReplyCase{"CodeBelowRange31", {0x55, 0x66, 0x31}, 1}, ReplyCase{"Empty", {}, 1},
        ReplyCase{"HeaderOnly", {0x55, 0x66}, 1},
        ReplyCase{"ReplyAfterOtherBytes", {0x00, 0x55, 0x66, 0x33}, 1},
        ReplyCase{"WrongSecondByte", {0x55, 0x67, 0x33}, 1},
        ReplyCase{"TwoRepliesFirstWins", {0x55, 0x66, 0x35, 0x55, 0x66, 0x33}, ACK_EXITBOOT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
