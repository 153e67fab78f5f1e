/*
 * Feeds device records to one OutputStream as CSV rows or JSON lines; the form is settled once
 * from the path, and finish followed by error tells whether everything reached the file.
 */
#include "cli/record_file.h"

#include "cli/csv_records.h"
#include "cli/json_records.h"
#include "cli/log_file.h"
#include "cli/shared_console.h"
#include "engine/text_format.h"

namespace brindle::cli {
namespace {

// The match minds case: "runs.JSONL" gets CSV.
bool names_json_lines(const std::string& path) {
    return path.ends_with(".jsonl");
}

}  // namespace

RecordFile::RecordFile(const std::string& path, const std::string& firmware)
    : RecordFile(path, open_log_file(path, firmware, "record file")) {}

// Rows dropped leave an empty line, which no reader of the file takes for a row; error() says how
// many.
RecordFile::RecordFile(const std::string& path, int fd)
    : path_(path),
      json_lines_(names_json_lines(path)),
      stream_(
          fd, "the record file " + path, kKeptLines, [](std::size_t) { return std::string(); },
          true) {
    // A file that already has content gets no second header. The header and the CSV rows carry a
    // carriage return at their end; JSON lines do not.
    if (!json_lines_ && file_is_empty(fd)) {
        stream_.line(csv_header() + '\r');
    }
}

void RecordFile::append(const DeviceRecord& record) {
    stream_.line(json_lines_ ? json_of(record).str() : csv_of(record) + '\r');
}

void RecordFile::finish() {
    finished_ = stream_.finish(OutputStream::kFinishGrace);
}

// Gives the first cause that applies: a write error, then dropped rows, then rows still waiting.
// finished_ starts true, so the last shows only after a finish that gave up; call finish first for
// a final answer.
std::string RecordFile::error() const {
    if (const std::string failed = stream_.error(); !failed.empty()) {
        return "cannot write to the record file " + path_ + ": " + failed;
    }
    if (const std::size_t lost = stream_.lost(); lost > 0) {
        return with_thousands(lost) + " rows were dropped from the record file " + path_ +
               ": it took nothing for a while";
    }
    if (!finished_) {
        return "the record file " + path_ + " took nothing for a while: its last rows are missing";
    }
    return "";
}

}  // namespace brindle::cli
