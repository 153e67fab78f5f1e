/*
 * Queues log lines for a stream that writes them on its own thread, and afterwards says what the
 * file lacks. Call finish before error: finished_ starts out true, so missing last lines are
 * reported only after finish has waited for them.
 */
#include "cli/output/log_file.h"

#include "base/text_format.h"
#include "cli/output/log_line.h"
#include "cli/output/shared_console.h"
#include "line/utf8_text.h"

namespace brindle::cli {

LogFile::LogFile(const std::string& path, const std::string& firmware)
    : path_(path),
      stream_(
          open_log_file(path, firmware), "the log file " + path, kKeptLines,
          [](std::size_t count) {
              // Runs on the writer's thread with the stream's lock held, so it must not call back
              // into the stream.
              return "brindle-flash: " + with_thousands(count) +
                     " lines were dropped here: the log file took nothing for a while";
          },
          true) {}

void LogFile::append(const std::string& port, const std::string& time_of_day,
                     const std::string& message) {
    stream_.line(
        visible_text(log_line(time_of_day, port.empty() ? message : port + ": " + message)));
}

void LogFile::note(const std::string& text) {
    stream_.line(visible_text(text));
}

void LogFile::finish() {
    finished_ = stream_.finish(OutputStream::kFinishGrace);
}

// Names the first cause that applies. A failed write comes first, as it also empties the queue;
// then dropped lines, then an unfinished end.
std::string LogFile::error() const {
    if (const std::string failed = stream_.error(); !failed.empty()) {
        return "cannot write to the log file " + path_ + ": " + failed;
    }
    if (const std::size_t lost = stream_.lost(); lost > 0) {
        return with_thousands(lost) + " lines were dropped from the log file " + path_ +
               ": it took nothing for a while";
    }
    if (!finished_) {
        return "the log file " + path_ + " took nothing for a while: its last lines are missing";
    }
    return "";
}

}  // namespace brindle::cli
