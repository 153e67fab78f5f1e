/*
 * Turns numbers, durations and moments into the short texts that logs and messages show. The
 * functions keep no state between calls and can be called in any order. Clock texts go through one
 * helper that converts a moment to local time, while the number texts are built from digits alone.
 */
#include "engine/text_format.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace brindle {
namespace {

// Both calls fill the caller's own struct; plain localtime returns a shared buffer that another
// thread could overwrite.
std::tm local_time(std::time_t moment) {
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &moment);
#else
    ::localtime_r(&moment, &local);
#endif
    return local;
}

}  // namespace

std::string with_thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so that earlier positions stay valid: "1234567" becomes "1234,567",
    // then "1,234,567". The index is signed because a text of one or two digits starts below zero
    // and must skip the loop.
    for (auto at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

std::string hex_offset(std::uint64_t offset) {
    char text[24];
    // Eight digits is a minimum width: a larger offset prints in full, and its 16 digits at most
    // still fit.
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
    // to_chars writes no terminating zero, so the end of the text comes from written.ptr.
    return std::string(text, written.ptr);
}

std::string duration_words(std::chrono::seconds duration) {
    const auto count = duration.count();
    // Only whole minutes are told in minutes: 120 gives "2 minutes", 90 gives "90 seconds". Zero
    // stays "0 seconds".
    const bool minutes = count != 0 && count % 60 == 0;
    const auto amount = minutes ? count / 60 : count;
    return std::to_string(amount) + (minutes ? " minute" : " second") + (amount == 1 ? "" : "s");
}

std::string limit_text(std::chrono::milliseconds limit) {
    // Cuts to tenths without rounding: 1999 ms gives "1.9 s", 2000 ms gives "2 s".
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

}  // namespace brindle
