/*
 * Turns the events of a run into two streams: JSON lines on out_ and readable text on err_, each
 * switched by mode_. A progress event is kept in last_ and drawn as a bar on the terminal's
 * current line; a log line erases that bar, prints itself and has the bar drawn again from last_.
 * bar_shown_ links these steps: drawing sets it, and the final result ends the bar's line and
 * resets it. The free functions only format text and know nothing of the streams.
 */
#include "cli/console_output.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "cli/json_output.h"
#include "cli/terminal.h"
#include "engine/text_format.h"

namespace brindle::cli {
namespace {

constexpr const char* kReset = "\033[0m";
// Returns to the first column and erases to the end of the line, so a shorter bar leaves no
// remains of a longer one.
constexpr const char* kClearLine = "\r\033[K";
constexpr std::size_t kBarCells = 12;
constexpr std::size_t kDefaultWidth = 80;

std::string rate_text(double bytes_per_second) {
    char text[32];
    if (bytes_per_second < 1000) {
        std::snprintf(text, sizeof text, "%.0f B/s", bytes_per_second);
    } else {
        std::snprintf(text, sizeof text, "%.1f kB/s", bytes_per_second / 1000);
    }
    return text;
}

std::string duration_text(double seconds) {
    // Rounded before it is split, so the seconds stay below 60: 59.6 becomes 60 and prints as
    // 1:00, and 75 prints as 1:15.
    const long whole = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::size_t terminal_width(std::FILE* stream) {
    const std::size_t columns = terminal_columns(stream);
    // The result is at least 1, so the subtraction in draw_bar cannot wrap below zero.
    return columns > 0 ? columns : kDefaultWidth;
}

}  // namespace

std::string log_line(const std::string& time_of_day, const std::string& message) {
    return "[" + time_of_day + "] " + message;
}

const char* ansi_colour(const std::string& color) {
    if (color == "green") {
        return "\033[32m";
    }
    if (color == "red") {
        return "\033[31m";
    }
    if (color == "blue") {
        return "\033[34m";
    }
    // The basic ANSI colours have no orange; 33 is yellow.
    if (color == "orange") {
        return "\033[33m";
    }
    if (color == "purple") {
        return "\033[35m";
    }
    if (color == "grey") {
        return "\033[90m";
    }
    return "";
}

std::string progress_bar(const Progress& progress, std::size_t width) {
    // The clamp keeps filled within kBarCells; beyond it the unsigned subtraction below would wrap
    // to a huge length.
    const double fraction = std::clamp(progress.percent / 100.0, 0.0, 1.0);
    // Rounded to the nearest cell: 47 percent of 12 cells is 5.64, so 6 are filled.
    const auto filled = static_cast<std::size_t>(std::lround(fraction * kBarCells));
    std::string line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '-') + "]";
    char percent[16];
    std::snprintf(percent, sizeof percent, " %3ld%%", std::lround(fraction * 100));
    line += percent;
    if (progress.packages > 0) {
        line += "  " + std::to_string(progress.package) + "/" + std::to_string(progress.packages) +
                " pkg  " + with_thousands(progress.bytes_sent) + "/" +
                with_thousands(progress.total_bytes) + " B";
    }
    if (progress.bytes_per_second > 0) {
        line += "  " + rate_text(progress.bytes_per_second);
    }
    // Tests the exact fraction, not the rounded figure: at 99.6 percent the text says 100% and
    // still shows the time left.
    if (progress.seconds_left >= 0 && fraction < 1.0) {
        line += "  " + duration_text(progress.seconds_left) + " left";
    }
    if (line.size() > width) {
        line.resize(width);
    }
    return line;
}

std::string time_of_day() {
    const std::tm local = local_time(std::time(nullptr));
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

ConsoleOutput::ConsoleOutput(OutputMode mode, std::FILE* err, std::FILE* out)
    : mode_(mode), err_(err), out_(out) {}

// Leaves bar_shown_ set, which is how log() knows to draw the bar again after its line.
void ConsoleOutput::clear_bar() {
    if (bar_shown_) {
        std::fputs(kClearLine, err_);
    }
}

void ConsoleOutput::draw_bar() {
    // Without a terminal or when quiet, bar_shown_ stays false, so clear_bar() and result() add no
    // control sequence or blank line either.
    if (!mode_.terminal || mode_.quiet) {
        return;
    }
    // One column less than the terminal, so that the cursor never wraps to a new line.
    const std::string bar = progress_bar(last_, terminal_width(err_) - 1);
    std::fputs(kClearLine, err_);
    std::fputs(bar.c_str(), err_);
    std::fflush(err_);
    bar_shown_ = true;
}

void ConsoleOutput::json_line(const std::string& object) {
    // Flushed line by line, so that a reading program sees each event when it happens.
    std::fputs(object.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ConsoleOutput::log(const std::string& time_of_day, const std::string& message,
                        const std::string& color) {
    // JSON comes before the quiet test: quiet silences standard error only.
    if (mode_.json) {
        json_line(JsonObject()
                      .text("type", "log")
                      .text("time", time_of_day)
                      .text("message", message)
                      .text("color", color)
                      .str());
    }
    if (mode_.quiet) {
        return;
    }
    clear_bar();
    const std::string line = log_line(time_of_day, message);
    const char* colour = mode_.terminal ? ansi_colour(color) : "";
    // An empty sequence means plain text, which needs no reset after it.
    if (*colour != '\0') {
        std::fprintf(err_, "%s%s%s\n", colour, line.c_str(), kReset);
    } else {
        std::fprintf(err_, "%s\n", line.c_str());
    }
    if (bar_shown_) {
        draw_bar();
    }
    std::fflush(err_);
}

// Reported in JSON mode only; standard error gets nothing for a status.
void ConsoleOutput::status(const std::string& message, const std::string& color) {
    if (mode_.json) {
        json_line(JsonObject()
                      .text("type", "status")
                      .text("message", message)
                      .text("color", color)
                      .str());
    }
}

void ConsoleOutput::progress(const Progress& progress) {
    // Stored first, because draw_bar() reads last_, now and at each later redraw from log().
    last_ = progress;
    if (mode_.json) {
        JsonObject object;
        object.text("type", "progress")
            .number("percent", progress.percent)
            .integer("package", progress.package)
            .integer("packages", progress.packages)
            .integer("bytes_sent", static_cast<std::int64_t>(progress.bytes_sent))
            .integer("total_bytes", static_cast<std::int64_t>(progress.total_bytes));
        // Unmeasured values are left out of the object, so a reader must expect these two fields
        // to be absent.
        if (progress.bytes_per_second > 0) {
            object.number("bytes_per_second", progress.bytes_per_second, 0);
        }
        if (progress.seconds_left >= 0) {
            object.number("seconds_left", progress.seconds_left, 1);
        }
        json_line(object.str());
    }
    draw_bar();
}

void ConsoleOutput::result(ExitCode code, const std::string& message, double seconds) {
    if (mode_.json) {
        json_line(JsonObject()
                      .text("type", "result")
                      .text("outcome", outcome_name(code))
                      .integer("exit_code", to_int(code))
                      .text("message", message)
                      .number("seconds", seconds)
                      .str());
    }
    // Moves below the bar instead of erasing it, so its last state stays visible above the
    // message. Resetting the flag keeps a later log line from redrawing it.
    if (bar_shown_) {
        std::fputc('\n', err_);
        bar_shown_ = false;
    }
    if (code != ExitCode::Completed || !mode_.quiet) {
        std::fprintf(err_, "brindle-flash: %s\n", message.c_str());
    }
    std::fflush(err_);
}

}  // namespace brindle::cli
