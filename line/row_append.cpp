#include "line/row_append.h"

#include "base/text_format.h"
#include "line/appended_file.h"
#include "line/record_io.h"

namespace brindle {
namespace {

// The file open for the row, unlocked and closed however the row ends.
class OpenRecord {
  public:
    explicit OpenRecord(int fd) : fd_(fd) {}
    ~OpenRecord() {
        if (locked_) {
            unlock_file(fd_);
        }
        close_file(fd_);
    }
    OpenRecord(const OpenRecord&) = delete;
    OpenRecord& operator=(const OpenRecord&) = delete;

    int fd() const { return fd_; }
    std::string lock() {
        std::string error = lock_file(fd_);
        locked_ = error.empty();
        return error;
    }

  private:
    const int fd_;
    bool locked_ = false;
};

}  // namespace

RowAppend append_row(const RecordTarget& target, const std::string& row) {
    const auto failed = [&](const std::string& why) {
        return RowAppend{false, false,
                         "cannot write to the record file " + target.path + ": " + why};
    };
    int fd = -1;
    try {
        fd =
            open_log_file(target.path, target.firmware, "record file", FileAccess::read_and_append);
    } catch (const LogFileRefused& refused) {
        return RowAppend{false, false, refused.what()};
    }
    OpenRecord file(fd);
    if (const std::string error = file.lock(); !error.empty()) {
        return failed("cannot lock it: " + error);
    }
    std::string error;
    const auto end = file_end(fd, error);
    if (!end) {
        return failed(error);
    }
    // What goes out in the one write: the header of a new file, or the line end a torn last row
    // lacks, then the row.
    std::string text;
    bool mended = false;
    if (end->regular && end->size == 0) {
        text = target.header;
    } else if (end->regular && end->last != '\n') {
        text = end->last == '\r' ? "\n" : target.line_end;
        mended = true;
    }
    text += row;
    const long written = write_once(fd, text, error);
    if (written == static_cast<long>(text.size())) {
        return RowAppend{true, mended, ""};
    }
    if (written >= 0) {
        // A write the file took in part: the next one says why it took no more (a full disk).
        const std::string took = "it took " + with_thousands(static_cast<std::uint64_t>(written)) +
                                 " of the row's " + with_thousands(text.size()) + " bytes";
        error = write_once(fd, std::string_view(text).substr(written), error) < 0
                    ? error + " (" + took + ")"
                    : took;
    }
    if (end->regular) {
        if (const std::string cut = cut_back(fd, end->size); !cut.empty()) {
            error += "; the part written could not be cut off: " + cut;
        }
    }
    return failed(error);
}

}  // namespace brindle
