/*
 * Writes log lines, JSON objects and progress rows from several threads under one mutex. The rows
 * stay at the foot of the terminal: a log line clears them, is printed, and has them drawn again
 * below it. Once close_rows has run, set_row changes nothing more.
 */
#include "cli/shared_console.h"

#include "cli/terminal.h"

namespace brindle::cli {
namespace {

constexpr std::size_t kDefaultWidth = 80;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

SharedConsole::SharedConsole(OutputMode mode, std::FILE* err, std::FILE* out, std::size_t rows)
    : mode_(mode), err_(err), out_(out), rows_(rows) {}

std::size_t SharedConsole::width() const {
    const std::size_t known = terminal_columns(err_);
    const std::size_t columns = known > 0 ? known : kDefaultWidth;
    // One column less than the terminal, so that the cursor never wraps to a new line.
    return columns - 1;
}

void SharedConsole::clear_rows() {
    if (!shown_) {
        return;
    }
    // Back to the first progress line and clear from there down.
    if (rows_.size() == 1) {
        std::fputs("\r\033[K", err_);
    } else {
        // draw_rows leaves the cursor on the last row, so three rows need two lines up. One row
        // has its own case since terminals take a move of 0 as 1.
        std::fprintf(err_, "\r\033[%zuA\033[J", rows_.size() - 1);
    }
    shown_ = false;
}

void SharedConsole::draw_rows() {
    clear_rows();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::fputs(rows_[i].c_str(), err_);
        if (i + 1 < rows_.size()) {
            std::fputc('\n', err_);
        }
    }
    std::fflush(err_);
    shown_ = true;
    pending_ = false;
    drawn_at_ = Clock::now();
}

void SharedConsole::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Kept first, as clear_rows resets shown_.
    const bool redraw = shown_;
    clear_rows();
    std::fputs(text.c_str(), err_);
    std::fputc('\n', err_);
    if (redraw) {
        draw_rows();
    }
    std::fflush(err_);
}

void SharedConsole::json(const std::string& object) {
    std::lock_guard lock(mutex_);
    std::fputs(object.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void SharedConsole::set_row(std::size_t row, const std::string& text, bool now) {
    if (!mode_.terminal || mode_.quiet) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (closed_ || row >= rows_.size()) {
        return;
    }
    rows_[row] = text;
    pending_ = true;
    // A text held back stays in rows_ and goes out with the next draw.
    if (now || Clock::now() - drawn_at_ >= kRedrawInterval) {
        draw_rows();
    }
}

void SharedConsole::close_rows() {
    std::lock_guard lock(mutex_);
    if (shown_) {
        // Draws a last text that set_row held back, which no later call would show.
        if (pending_) {
            draw_rows();
        }
        std::fputc('\n', err_);
        std::fflush(err_);
        shown_ = false;
    }
    closed_ = true;
}

}  // namespace brindle::cli
