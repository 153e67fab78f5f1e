// One output of the command line (standard error, standard output, the log file) written by a
// thread of its own, so that whoever reports never waits for a reader: a full pipe, a terminal
// paused with Ctrl+S or a slow disk holds only this thread. While the output is not read, lines
// wait in a bounded queue; beyond the bound they are dropped and counted, and a note of how many
// takes their place. Text given a key (a progress line) replaces the same key's text not yet
// written: the newest wins. A write that fails (the reader left: EPIPE) ends the output for good;
// nothing else notices.
//
// On a terminal it can also keep a block of rows at the foot, redrawn in place under the lines
// that scroll above, each row cut to the terminal's width.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace brindle::cli {

class OutputStream {
  public:
    // The note that stands for count lines dropped at that place; without a line break.
    using LostNote = std::function<std::string(std::size_t count)>;

    // name: how messages call it ("standard error"). bound: lines kept while nobody reads.
    // owns_fd: fd is closed with the stream.
    OutputStream(int fd, std::string name, std::size_t bound, LostNote lost_note,
                 bool owns_fd = false);
    // Finishes with the default grace, then leaves a writer that is still stuck behind.
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    const std::string& name() const;

    // A line (no line break); never waits.
    void line(std::string text);
    // A line that replaces the line of the same key still waiting, if any.
    void latest(std::size_t key, std::string text);

    // Keeps rows lines at the foot (a terminal only), each drawn while its text is not empty;
    // called again, adds rows below.
    void keep_rows(std::size_t rows);
    // A new text for a row: drawn at once when now is set, otherwise at most every tenth of a
    // second, which is all an eye can follow.
    void set_row(std::size_t row, std::string text, bool now);
    // Draws the rows a last time, below the lines given before this call, and leaves them: lines
    // given after it go below them, and the rows are never drawn again.
    void close_rows();
    // The width a row may take: one column less than the terminal, so the cursor never wraps.
    std::size_t width() const;

    // Waits until everything queued is written, the output has failed, or it has taken nothing
    // for stall; true when everything was written.
    bool finish(std::chrono::milliseconds stall);

    // Lines dropped because the output was not read.
    std::size_t lost() const;
    // Lines still waiting to be written.
    std::size_t waiting() const;
    // Why the output stopped ("Broken pipe"); "" while it works.
    std::string error() const;
    // Whether it stopped because its reader left or its descriptor was closed, not because a
    // write failed (a full disk: "No space left on device").
    bool closed() const;

    // How long finish waits by default for an output that takes nothing.
    static constexpr std::chrono::milliseconds kFinishGrace{1000};

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// text cut to width columns (UTF-8 characters, each taken as one column).
std::string cut_to_width(const std::string& text, std::size_t width);

}  // namespace brindle::cli
