// The console as every port's output shares it: one lock, so that lines from several ports never
// mix, and on a terminal one progress line per port kept at the foot while the log scrolls above.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/console_output.h"

namespace brindle::cli {

class SharedConsole {
  public:
    // rows: how many progress lines (one per port).
    SharedConsole(OutputMode mode, std::FILE* err, std::FILE* out, std::size_t rows);

    std::size_t rows() const { return rows_.size(); }
    const OutputMode& mode() const { return mode_; }
    // The width a progress line may take.
    std::size_t width() const;

    // A whole line on standard error, above the progress lines; text carries no line break.
    void line(const std::string& text);
    // One JSON object a line on standard output, flushed so that a reader sees it at once.
    void json(const std::string& object);
    // A new text for a progress line. Shown at once when now is set; otherwise at most every
    // tenth of a second, which is all an eye can follow and keeps eight ports cheap.
    void set_row(std::size_t row, const std::string& text, bool now);
    // Leaves the progress lines as they stand; what follows goes below them.
    void close_rows();

  private:
    using Clock = std::chrono::steady_clock;

    void clear_rows();  // called with mutex_ held
    void draw_rows();   // called with mutex_ held

    const OutputMode mode_;
    std::FILE* const err_;
    std::FILE* const out_;
    std::mutex mutex_;
    std::vector<std::string> rows_;
    bool shown_ = false;    // the progress lines are on the terminal
    bool pending_ = false;  // a row changed since they were drawn
    bool closed_ = false;
    Clock::time_point drawn_at_{};
};

}  // namespace brindle::cli
