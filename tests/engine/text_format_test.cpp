#include <gtest/gtest.h>

#include "engine/text_format.h"

namespace brindle {
namespace {

TEST(TextFormat, GroupsThousandsWithCommas) {
    EXPECT_EQ(with_thousands(0), "0");
    EXPECT_EQ(with_thousands(255), "255");
    EXPECT_EQ(with_thousands(1000), "1,000");
    EXPECT_EQ(with_thousands(123456), "123,456");
    EXPECT_EQ(with_thousands(16776960), "16,776,960");
}

TEST(TextFormat, WritesOffsetsAsEightUpperCaseHexDigits) {
    EXPECT_EQ(hex_offset(0), "0x00000000");
    EXPECT_EQ(hex_offset(256), "0x00000100");
    EXPECT_EQ(hex_offset(0xFFFEFF00), "0xFFFEFF00");
}

}  // namespace
}  // namespace brindle
