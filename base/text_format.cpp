/*
 * Builds the texts for numbers, durations and moments; no function keeps state between calls.
 * Moments are first broken down by local_time(), which fills a std::tm of its own instead of the C
 * library's shared one, so that calls on several threads do not overwrite each other's result.
 * iso_8601_time() breaks the moment down as UTC too, and puts both forms through seconds_of().
 */
#include "base/text_format.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace brindle {
namespace {

std::tm local_time(std::time_t moment) {
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &moment);
#else
    ::localtime_r(&moment, &local);
#endif
    return local;
}

std::tm utc_time(std::time_t moment) {
    std::tm utc{};
#ifdef _WIN32
    ::gmtime_s(&utc, &moment);
#else
    ::gmtime_r(&moment, &utc);
#endif
    return utc;
}

// Seconds from 1970-01-01 to the broken-down time, read as if it were UTC.
long long seconds_of(const std::tm& time) {
    // Days from the civil date (Howard Hinnant's algorithm), with March as the year's first month.
    const long long year = time.tm_year + 1900 - (time.tm_mon < 2 ? 1 : 0);
    // Division cuts toward zero, so a negative year is lowered by 399 first, which keeps of_era
    // between 0 and 399: year -1 falls in era -1 with of_era 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long of_era = year - era * 400;
    const long long month = (time.tm_mon + 9) % 12;
    const long long of_year = (153 * month + 2) / 5 + time.tm_mday - 1;
    const long long of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    const long long days = era * 146097 + of_cycle - 719468;
    return days * 86400 + time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec;
}

}  // namespace

std::string with_thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Working from the right, a comma put in does not shift the places still to come. 1234567 gets
    // one at 4 and one at 1; 123456 gets one at 3 and stops at 0, so no comma leads.
    for (auto at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

std::string hex_offset(std::uint64_t offset) {
    // Eight digits are the least, not the most: a full 64-bit value takes 18 characters and the
    // closing null.
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(offset));
    return text;
}

std::string packages_text(int index, int count) {
    return std::to_string(index) + "/" + std::to_string(count);
}

std::string seconds_text(double seconds) {
    // to_chars rather than printf, whose decimal separator follows the locale a toolkit may set.
    // Room for any double written out in full.
    char text[400];
    const auto written =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
    // to_chars writes no closing null, so the string is cut at the end it reports.
    return std::string(text, written.ptr);
}

std::string duration_words(std::chrono::seconds duration) {
    const auto count = duration.count();
    // Zero divides by 60 as well and is kept out, so that it reads "0 seconds"; 60 reads "1
    // minute" and 61 "61 seconds".
    const bool minutes = count != 0 && count % 60 == 0;
    const auto amount = minutes ? count / 60 : count;
    return std::to_string(amount) + (minutes ? " minute" : " second") + (amount == 1 ? "" : "s");
}

std::string limit_text(std::chrono::milliseconds limit) {
    // What is below a tenth of a second is cut off, not rounded: 2560 ms gives 25 tenths and "2.5
    // s", and 50 ms gives "0 s".
    const auto tenths = limit.count() / 100;
    return std::to_string(tenths / 10) +
           (tenths % 10 == 0 ? "" : "." + std::to_string(tenths % 10)) + " s";
}

std::string time_of_day(std::chrono::system_clock::time_point moment) {
    const std::tm local = local_time(std::chrono::system_clock::to_time_t(moment));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string time_of_day() {
    return time_of_day(std::chrono::system_clock::now());
}

std::string date_and_time(std::chrono::system_clock::time_point moment) {
    const std::tm local = local_time(std::chrono::system_clock::to_time_t(moment));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string iso_8601_time(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    const std::tm local = local_time(seconds);
    // strftime's %z names the zone instead on Windows: the offset is worked out here.
    const int offset = static_cast<int>((seconds_of(local) - seconds_of(utc_time(seconds))) / 60);
    // The sign is written on its own, since an offset of -30 has 0 whole hours and would lose it:
    // it becomes "-00:30", and -210 becomes "-03:30".
    const int minutes = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

}  // namespace brindle
