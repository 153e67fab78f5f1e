/*
 * Pins calc_crc to the reflected CRC-16 with polynomial 0xA001 and start value 0xFFFF, by a known
 * check value, the empty input and a bitwise calculation.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "protocol/crc.h"

namespace brindle {
namespace {

std::vector<std::uint8_t> ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(CalcCrc, MatchesTheStandardCheckValue) {
    EXPECT_EQ(calc_crc(ascii("123456789")), 0x4B37);
}

TEST(CalcCrc, EmptyInputLeavesTheInitialRegister) {
    EXPECT_EQ(calc_crc({}), 0xFFFF);
}

TEST(CalcCrc, AgreesWithTheBitwiseDefinitionOnEveryByteValue) {
    // The table-driven form must give what the shift-and-xor definition gives.
    std::vector<std::uint8_t> data;
    // Seven is odd, so any 256 successive steps give each byte value once, and 512 give each
    // twice.
    for (int i = 0; i < 512; ++i) {
        data.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    }
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t byte : data) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001) : reg >> 1;
        }
    }
    EXPECT_EQ(calc_crc(data), reg);
}

}  // namespace
}  // namespace brindle
