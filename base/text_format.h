// Number and time formats shared by every front end and the simulated device; independent of the
// system's locale.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace brindle {

// 123456 -> "123,456".
std::string with_thousands(std::uint64_t value);

// The image offset as the operator sees it: 256 -> "0x00000100".
std::string hex_offset(std::uint64_t offset);

// The package being sent of how many: (12, 40) -> "12/40".
std::string packages_text(int index, int count);

// A duration in seconds with two decimals, as logs and summaries show it: 1.5 -> "1.50".
std::string seconds_text(double seconds);

// A whole duration in words, in minutes when it is whole minutes: 300 s -> "5 minutes", 1 s ->
// "1 second", 90 s -> "90 seconds".
std::string duration_words(std::chrono::seconds duration);

// A time limit as an error text names it: 5000 ms -> "5 s", 2500 ms -> "2.5 s".
std::string limit_text(std::chrono::milliseconds limit);

// The local time of day of moment, "HH:MM:SS", the fraction of its second dropped.
std::string time_of_day(std::chrono::system_clock::time_point moment);

// The local time of day now, "HH:MM:SS", as every log line is stamped.
std::string time_of_day();

// The local date and time of moment, "YYYY-MM-DD HH:MM:SS".
std::string date_and_time(std::chrono::system_clock::time_point moment);

// The local date and time of moment in ISO 8601 with the zone's offset from UTC, as a record read
// anywhere needs it: "2026-12-01T14:03:27+01:00".
std::string iso_8601_time(std::chrono::system_clock::time_point moment);

}  // namespace brindle
