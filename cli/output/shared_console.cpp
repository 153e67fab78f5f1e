/*
 * Brings the output of one or more ports together on two streams, standard error and standard
 * output, each with its own queue and writer. Text for standard error is passed through
 * visible_text, while JSON objects go out as given. Progress rows exist only on a terminal that is
 * not quiet; otherwise the stream ignores what set_row hands it.
 */
#include "cli/output/shared_console.h"

#include <cstdlib>
#include <cstring>

#include "base/text_format.h"
#include "cli/output/terminal.h"
#include "line/json_output.h"
#include "line/utf8_text.h"

namespace brindle::cli {
namespace {

// A variable that is present but empty counts as not set.
bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

OutputMode as_the_terminal_allows(OutputMode mode) {
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) {
        mode.terminal = false;
    }
    // Comes after the check of TERM, so that a dumb terminal loses its colours along with its
    // rows.
    mode.colour = mode.terminal && !set("NO_COLOR");
    return mode;
}

}  // namespace

SharedConsole::SharedConsole(OutputMode mode, std::FILE* err, std::FILE* out, std::size_t rows)
    : mode_(as_the_terminal_allows(mode)),
      rows_(rows),
      err_(file_descriptor(err), "standard error", kKeptLines,
           [](std::size_t count) {
               return "brindle-flash: " + with_thousands(count) +
                      " lines were dropped here: standard error was not read in time";
           }),
      out_(file_descriptor(out), "standard output", kKeptLines, [](std::size_t count) {
          // The note is itself a JSON object, so a reader parsing line by line can take it like
          // the others.
          return JsonObject()
              .text("type", "lost")
              .text("output", "stdout")
              .integer("lines", static_cast<std::int64_t>(count))
              .str();
      }) {
    if (mode_.terminal && !mode_.quiet) {
        err_.keep_rows(rows);
    }
}

SharedConsole::~SharedConsole() {
    // Queued before err_ is destroyed, whose destructor then waits a limited time for the last
    // drawing to go out.
    close_rows();
}

std::size_t SharedConsole::add_row() {
    ++rows_;
    if (mode_.terminal && !mode_.quiet) {
        err_.keep_rows(rows_);
    }
    return rows_ - 1;
}

std::size_t SharedConsole::width() const {
    return err_.width();
}

void SharedConsole::line(const std::string& text, const char* colour) {
    constexpr const char* kReset = "\033[0m";
    // The colour codes are added after visible_text, which would otherwise escape them too.
    err_.line(*colour != '\0' ? colour + visible_text(text) + kReset : visible_text(text));
}

void SharedConsole::json(const std::string& object) {
    out_.line(object);
}

void SharedConsole::json_latest(std::size_t row, const std::string& object) {
    // The row serves as the key, so a port's newer step replaces its own waiting one and not
    // another port's.
    out_.latest(row, object);
}

void SharedConsole::set_row(std::size_t row, const std::string& text, bool now) {
    err_.set_row(row, visible_text(text), now);
}

void SharedConsole::close_rows() {
    err_.close_rows();
}

}  // namespace brindle::cli
