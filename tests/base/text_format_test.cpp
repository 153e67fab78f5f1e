/*
 * Checks the text helpers against fixed expected strings: grouped numbers, hex offsets, seconds,
 * durations and times. The time tests build their moments from local fields or from known UTC
 * seconds, so they hold in whatever zone the machine uses. The ISO 8601 test goes further and
 * switches the process's zone through an object that restores it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/text_format.h"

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
    // This value does not fit a signed 32-bit int, so it would show a sign or narrowing error.
    EXPECT_EQ(hex_offset(0xFFFEFF00), "0xFFFEFF00");
}

TEST(TextFormat, WritesSecondsWithTwoDecimalsRounded) {
    EXPECT_EQ(seconds_text(0), "0.00");
    EXPECT_EQ(seconds_text(1.5), "1.50");
    EXPECT_EQ(seconds_text(2.0 / 3), "0.67");
    EXPECT_EQ(seconds_text(0.004), "0.00");
    // Rounding may carry into the whole seconds, but the text stays in seconds and never turns
    // into minutes.
    EXPECT_EQ(seconds_text(59.999), "60.00");
    EXPECT_EQ(seconds_text(1234.5), "1234.50");
}

TEST(TextFormat, WritesWholeDurationsInWordsInMinutesWhenWhole) {
    using namespace std::chrono_literals;
    EXPECT_EQ(duration_words(300s), "5 minutes");
    EXPECT_EQ(duration_words(60s), "1 minute");
    EXPECT_EQ(duration_words(1s), "1 second");
    EXPECT_EQ(duration_words(90s), "90 seconds");
    // Zero divides evenly by 60 and still reads as seconds, not as "0 minutes".
    EXPECT_EQ(duration_words(0s), "0 seconds");
}

// The moment of a local date and time, as the system's clock would give it.
std::chrono::system_clock::time_point local_moment(int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 15;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date; a fixed 0 or
    // 1 could move the hour.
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
    // The second may turn during the call, say from 12:00:00.9 to 12:00:01.1, so either
    // neighbour's text is accepted.
    EXPECT_TRUE(now == time_of_day(before) || now == time_of_day(after))
        << now << " between " << time_of_day(before) << " and " << time_of_day(after);
}

#ifndef _WIN32
// The zone as TZ names it, for the life of the test; the one before comes back after.
class Zone {
  public:
    explicit Zone(const char* zone) {
        if (const char* before = std::getenv("TZ")) {
            // Copied into a string because the setenv below may invalidate the pointer getenv
            // returned.
            before_ = before;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~Zone() {
        if (before_) {
            ::setenv("TZ", before_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

  private:
    // Empty when TZ was not set at all, so the destructor unsets it again; an unset TZ and an
    // empty one mean different things.
    std::optional<std::string> before_;
};

TEST(TextFormat, WritesTheLocalTimeInIso8601WithTheZonesOffset) {
    using namespace std::chrono_literals;
    // 2026-01-15 12:30:45 and 2026-07-15 12:30:45 UTC.
    const auto winter = std::chrono::system_clock::from_time_t(1768480245) + 700ms;
    const auto summer = std::chrono::system_clock::from_time_t(1784118645);
    struct Row {
        const char* zone;  // POSIX rules, which need no zone database
        std::string winter;
        std::string summer;
    };
    for (const Row& row : {
             // POSIX offsets count westwards, the reverse of ISO 8601: 3:30 becomes -03:30, and
             // -13:45 becomes +13:45. In that last zone 12:30:45 plus 13:45 is 26:15:45, so the
             // date moves on to 02:15:45 the next day.
             Row{"UTC0", "2026-01-15T12:30:45+00:00", "2026-07-15T12:30:45+00:00"},
             Row{"CET-1CEST,M3.5.0,M10.5.0/3", "2026-01-15T13:30:45+01:00",
                 "2026-07-15T14:30:45+02:00"},
             Row{"<-0330>3:30", "2026-01-15T09:00:45-03:30", "2026-07-15T09:00:45-03:30"},
             Row{"<+1345>-13:45", "2026-01-16T02:15:45+13:45", "2026-07-16T02:15:45+13:45"},
         }) {
        // Lives for one pass of the loop, so TZ is put back before the next row sets its own.
        const Zone zone(row.zone);
        EXPECT_EQ(iso_8601_time(winter), row.winter) << row.zone;
        EXPECT_EQ(iso_8601_time(summer), row.summer) << row.zone;
    }
}
#endif

}  // namespace
}  // namespace brindle
