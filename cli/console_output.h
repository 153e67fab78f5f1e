// What brindle-flash writes: the log on standard error as the window shows it, a progress bar
// when standard error is a terminal, and JSON lines on standard output. Not thread-safe: the
// console front end serialises every call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/exit_codes.h"

namespace brindle::cli {

struct OutputMode {
    bool json = false;      // JSON lines on standard output
    bool quiet = false;     // nothing on standard error but the reason of a failure
    bool terminal = false;  // standard error is a terminal: colours and the progress bar
};

// Where a flash stands; a factory reset has no packages and shows only its end.
struct Progress {
    double percent = 0;
    int package = 0;  // the package being sent, 0 before the first
    int packages = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t total_bytes = 0;
    double bytes_per_second = 0;  // 0 until measured
    double seconds_left = -1;     // negative until measured
};

// "[12:34:56] message".
std::string log_line(const std::string& time_of_day, const std::string& message);

// The ANSI sequence for a log colour name; "" for "black" and any name not known.
const char* ansi_colour(const std::string& color);

// "[######------]  47%  1925/4096 pkg  492,800/1,048,576 B  45.2 kB/s  0:12 left", cut to width
// characters.
std::string progress_bar(const Progress& progress, std::size_t width);

// The local time of day as "%H:%M:%S".
std::string time_of_day();

class ConsoleOutput {
  public:
    ConsoleOutput(OutputMode mode, std::FILE* err, std::FILE* out);

    void log(const std::string& time_of_day, const std::string& message, const std::string& color);
    void status(const std::string& message, const std::string& color);
    void progress(const Progress& progress);
    // The end: a message on standard error (always for a failure) and the "result" object.
    void result(ExitCode code, const std::string& message, double seconds);

  private:
    void clear_bar();
    void draw_bar();
    void json_line(const std::string& object);

    OutputMode mode_;
    std::FILE* err_;
    std::FILE* out_;
    bool bar_shown_ = false;
    Progress last_;
};

}  // namespace brindle::cli
