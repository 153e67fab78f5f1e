/*
 * Pins down the exact texts that numbers, offsets, durations and clock times are turned into. Most
 * tests compare fixed inputs with literal results, chosen at the edges where rounding, grouping or
 * the unit changes. The time-of-day tests build their moments from local time, so they hold in any
 * ordinary time zone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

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
    // The top bit is set here, so the value must be treated as unsigned.
    EXPECT_EQ(hex_offset(0xFFFEFF00), "0xFFFEFF00");
}

TEST(TextFormat, WritesSecondsWithTwoDecimalsRounded) {
    EXPECT_EQ(seconds_text(0), "0.00");
    EXPECT_EQ(seconds_text(1.5), "1.50");
    EXPECT_EQ(seconds_text(2.0 / 3), "0.67");
    EXPECT_EQ(seconds_text(0.004), "0.00");
    // Rounding may carry into the whole part, but seconds are never turned into minutes.
    EXPECT_EQ(seconds_text(59.999), "60.00");
    EXPECT_EQ(seconds_text(1234.5), "1234.50");
}

TEST(TextFormat, WritesWholeDurationsInWordsInMinutesWhenWhole) {
    using namespace std::chrono_literals;
    EXPECT_EQ(duration_words(300s), "5 minutes");
    EXPECT_EQ(duration_words(60s), "1 minute");
    EXPECT_EQ(duration_words(1s), "1 second");
    // 90 isn't a multiple of 60 and stays in seconds. Zero is one, yet it is written in seconds
    // too.
    EXPECT_EQ(duration_words(90s), "90 seconds");
    EXPECT_EQ(duration_words(0s), "0 seconds");
}

// The moment of a local date and time, as the system's clock would give it.
std::chrono::system_clock::time_point local_moment(int hour, int minute, int second) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so this is a day in January 2026.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 15;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TEST(TextFormat, WritesTheLocalTimeOfDayWithTwoDigitsEach) {
    using namespace std::chrono_literals;
    EXPECT_EQ(time_of_day(local_moment(9, 8, 7)), "09:08:07");
    EXPECT_EQ(time_of_day(local_moment(0, 0, 0)), "00:00:00");
    // The fraction of a second is dropped, never rounded up into the next second.
    EXPECT_EQ(time_of_day(local_moment(23, 59, 59) + 999ms), "23:59:59");
    EXPECT_EQ(time_of_day(local_moment(13, 4, 5) + 500ms), "13:04:05");
}

TEST(TextFormat, TheTimeOfDayNowIsTheClocks) {
    const auto before = std::chrono::system_clock::now();
    const std::string now = time_of_day();
    const auto after = std::chrono::system_clock::now();
    // The second may change between the clock reads, so a match with either neighbour will do.
    EXPECT_TRUE(now == time_of_day(before) || now == time_of_day(after))
        << now << " between " << time_of_day(before) << " and " << time_of_day(after);
}

}  // namespace
}  // namespace brindle
