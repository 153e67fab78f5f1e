/*
 * Turns one port's log lines, progress steps and outcome into text for standard error, JSON on
 * standard output and the log file. Each output has its own condition, so quiet silences log lines
 * on the screen without thinning the other two. The newest progress is kept in last_ and drawn as
 * one row of a console that is either owned by a single port or shared by several. The end comes
 * last: for a single port it closes the rows, and no bar is drawn after that.
 */
#include "cli/output/console_output.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text_format.h"
#include "cli/output/log_file.h"
#include "cli/output/shared_console.h"
#include "cli/records/json_records.h"
#include "cli/records/tone_style.h"

namespace brindle::cli {
namespace {

constexpr std::size_t kBarCells = 12;

// The object as a line of the JSON output, naming the port it belongs to where there is one.
std::string json_line(JsonObject object, const std::string& port) {
    if (!port.empty()) {
        object.text("port", port);
    }
    return object.str();
}

// The units step by 1000, not 1024: 45200 reads "45.2 kB/s".
std::string rate_text(double bytes_per_second) {
    char text[32];
    if (bytes_per_second < 1000) {
        std::snprintf(text, sizeof text, "%.0f B/s", bytes_per_second);
    } else {
        std::snprintf(text, sizeof text, "%.1f kB/s", bytes_per_second / 1000);
    }
    return text;
}

// Rounds before splitting, so 59.6 becomes 60 and reads "1:00", not "0:60". Minutes run on past
// the hour: 3725 reads "62:05".
std::string duration_text(double seconds) {
    const long whole = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string progress_bar(const Progress& progress, std::size_t width) {
    // The clamp keeps filled within 0 to 12; above 100 percent, kBarCells - filled would otherwise
    // wrap round to a huge unsigned count. 47 percent gives 5.64, so 6 cells.
    const double fraction = std::clamp(progress.percent / 100.0, 0.0, 1.0);
    const auto filled = static_cast<std::size_t>(std::lround(fraction * kBarCells));
    std::string line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '-') + "]";
    char percent[16];
    std::snprintf(percent, sizeof percent, " %3ld%%", std::lround(fraction * 100));
    line += percent;
    // The fields after the bar in the order shown; where the line is too narrow for all, those
    // that matter least go whole, so that no number is ever cut: the rate first, then the time
    // left, the bytes and the packages.
    struct Field {
        std::string text;
        int keep;  // the lowest goes first
    };
    std::vector<Field> fields;
    // A package count of zero leaves out the bytes as well as the packages.
    if (progress.packages > 0) {
        fields.push_back({"  " + std::to_string(progress.package) + "/" +
                              std::to_string(progress.packages) + " pkg",
                          4});
        fields.push_back({"  " + with_thousands(progress.bytes_sent) + "/" +
                              with_thousands(progress.total_bytes) + " B",
                          3});
    }
    if (progress.bytes_per_second > 0) {
        fields.push_back({"  " + rate_text(progress.bytes_per_second), 1});
    }
    // A negative time left means there is none to show.
    if (progress.seconds_left >= 0 && fraction < 1.0) {
        fields.push_back({"  " + duration_text(progress.seconds_left) + " left", 2});
    }
    const auto length = [&] {
        std::size_t total = line.size();
        for (const Field& field : fields) {
            total += field.text.size();
        }
        return total;
    };
    // The header's example takes 77 characters and fits a width of 79. Behind the label
    // "/dev/ttyUSB0 " only 66 remain: dropping the rate's 11 leaves exactly 66, and the loop
    // stops. Erasing in place keeps the other fields in their shown order.
    while (!fields.empty() && length() > width) {
        fields.erase(
            std::min_element(fields.begin(), fields.end(),
                             [](const Field& a, const Field& b) { return a.keep < b.keep; }));
    }
    for (const Field& field : fields) {
        line += field.text;
    }
    // Reached with too long a line only once every field is gone; what is left is ASCII, so a cut
    // at a byte splits no character.
    if (line.size() > width) {
        line.resize(width);
    }
    return line;
}

// mode_ is read back from the console, not from the argument, because the console may have turned
// the terminal and colours off. own_console_ must stay declared before console_, which binds to
// what it points at.
ConsoleOutput::ConsoleOutput(OutputMode mode, std::FILE* err, std::FILE* out)
    : own_console_(std::make_unique<SharedConsole>(mode, err, out, 1)),
      console_(*own_console_),
      mode_(console_.mode()),
      row_(0),
      labelled_(false),
      log_file_(nullptr) {}

// Whether lines carry the port's name is settled here once, so the console must already have its
// rows: one added later does not make this output start naming its port.
ConsoleOutput::ConsoleOutput(SharedConsole& console, std::size_t row, std::string port,
                             LogFile* log_file)
    : console_(console),
      mode_(console.mode()),
      row_(row),
      port_(std::move(port)),
      labelled_(console.rows() > 1),
      log_file_(log_file) {
    // Until the first progress arrives, the row shows the port's name alone.
    if (labelled_) {
        console_.set_row(row_, port_, false);
    }
}

// Defined here, where SharedConsole is a complete type, as the unique_ptr needs to delete it.
ConsoleOutput::~ConsoleOutput() = default;

void ConsoleOutput::draw_bar(bool now) {
    if (!mode_.terminal || mode_.quiet) {
        return;
    }
    const std::string label = labelled_ ? port_ + " " : "";
    const std::size_t width = console_.width();
    // The label comes out of the bar's share of the width; a label as wide as the terminal leaves
    // 0 instead of an unsigned wrap.
    console_.set_row(
        row_, label + progress_bar(last_, width > label.size() ? width - label.size() : 0), now);
}

void ConsoleOutput::log(const std::string& time_of_day, const std::string& message, Tone tone,
                        bool package_step) {
    if (log_file_ != nullptr) {
        log_file_->append(port_, time_of_day, message);
    }
    if (mode_.json) {
        console_.json(json_line(json_of(LogRecord{time_of_day, message, tone}), port_));
    }
    // Only standard error is cut short here: the log file and JSON already have the line. Without
    // a terminal no bar stands in for package steps, so they are shown.
    if (mode_.quiet || (package_step && mode_.terminal && !mode_.verbose)) {
        return;
    }
    const std::string line = log_line(time_of_day, labelled_ ? port_ + ": " + message : message);
    console_.line(line, mode_.colour ? tone_style(tone).ansi : "");
}

// Reaches JSON readers only; standard error and the log file get nothing from it.
void ConsoleOutput::status(const std::string& message, Tone tone) {
    if (mode_.json) {
        console_.json(json_line(json_of(StatusRecord{message, tone}), port_));
    }
}

void ConsoleOutput::progress(const Progress& progress) {
    // Stored first, since draw_bar takes its numbers from last_.
    last_ = progress;
    if (mode_.json) {
        // A reader that falls behind gets the newest step, not every step.
        console_.json_latest(row_, json_line(json_of(progress), port_));
    }
    // The first and the last step show at once; those between as often as the eye can follow.
    draw_bar(progress.package <= 1 || progress.percent >= 100);
}

void ConsoleOutput::result(const PortResult& result) {
    // The image's hash and size go into the log file's text only; the screen gets the bare
    // message.
    end(result.code, result.message, json_line(json_of(result), port_),
        result.sha256.empty() ? result.message
                              : result.message + "; image SHA-256 " + result.sha256 + ", " +
                                    with_thousands(result.image_bytes) + " bytes");
}

void ConsoleOutput::result(const CommandEnd& command) {
    end(command.code, command.message, json_line(json_of(command), port_), command.message);
}

void ConsoleOutput::end(ExitCode code, const std::string& message, const std::string& json,
                        const std::string& logged) {
    if (mode_.json) {
        console_.json(json);
    }
    if (log_file_ != nullptr) {
        log_file_->append(port_, time_of_day(),
                          std::string("brindle-flash: ") + outcome_name(code) + ": " + logged);
    }
    const bool failed = code != ExitCode::Completed;
    if (!labelled_) {
        // Closing comes before the message, so that the last bar stays on the screen and the
        // message lands below it.
        console_.close_rows();
        if (failed || !mode_.quiet) {
            console_.line("brindle-flash: " + message);
        }
        return;
    }
    // Several ports: the progress line says how this one ended, the table at the end why.
    console_.set_row(row_, port_ + " " + outcome_name(code) + ": " + message, true);
    // Under quiet the console keeps no rows and the call above shows nothing, so a failure needs a
    // line of its own.
    if (failed && mode_.quiet) {
        console_.line("brindle-flash: " + port_ + ": " + message);
    }
}

}  // namespace brindle::cli
