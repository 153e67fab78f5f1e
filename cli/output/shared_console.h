// The console as every port's output shares it: standard error and standard output, each written
// by its own thread (OutputStream), so that a port's threads never wait for a reader. On a
// terminal one progress line per port stays at the foot while the log scrolls above.
#pragma once

#include <cstdio>
#include <string>

#include "cli/options/output_mode.h"
#include "cli/output/output_stream.h"

namespace brindle::cli {

class SharedConsole {
  public:
    // rows: how many progress lines (one per port). A terminal's mode loses its colours under
    // NO_COLOR, and its colours and progress lines under TERM=dumb.
    SharedConsole(OutputMode mode, std::FILE* err, std::FILE* out, std::size_t rows);
    // Writes what is queued, waiting only for outputs that are read.
    ~SharedConsole();

    std::size_t rows() const { return rows_; }
    // One progress line more, below the others (a station's new port); its number. Only from the
    // thread that made the console.
    std::size_t add_row();
    const OutputMode& mode() const { return mode_; }
    // The width a progress line may take.
    std::size_t width() const;

    // A whole line on standard error, above the progress lines, in colour (an ANSI sequence, ""
    // for none). Control characters in text are shown escaped (visible_text): a name cannot break
    // the line or steer the terminal.
    void line(const std::string& text, const char* colour = "");
    // One JSON object a line on standard output.
    void json(const std::string& object);
    // A JSON object that replaces the one of the same row still waiting: a progress step.
    void json_latest(std::size_t row, const std::string& object);
    // A new text for a progress line, shown escaped as a line is. Shown at once when now is set;
    // otherwise at most every tenth of a second, which is all an eye can follow and keeps eight
    // ports cheap.
    void set_row(std::size_t row, const std::string& text, bool now);
    // Leaves the progress lines as they stand, below the lines given before; lines given after
    // go below them, and the progress lines are never drawn again.
    void close_rows();

    const OutputStream& err() const { return err_; }
    const OutputStream& out() const { return out_; }
    // Waits for standard output as OutputStream::finish does; true when all of it was written.
    bool finish_json() { return out_.finish(OutputStream::kFinishGrace); }

  private:
    const OutputMode mode_;
    std::size_t rows_;
    OutputStream err_;
    OutputStream out_;
};

// Lines an output keeps while nobody reads it; beyond them lines are dropped and counted.
inline constexpr std::size_t kKeptLines = 10'000;

}  // namespace brindle::cli
