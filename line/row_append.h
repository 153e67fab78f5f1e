// One row of a record appended whole or not at all. The file is opened by its path for each row,
// so that a record deleted or rotated away is made again (with its header); other processes
// appending the same way wait for the row under a lock; a file that does not end with a line end
// (a crash cut its last row short) gets one before the row; a write the file takes only in part
// is undone, the file cut back to where it ended.
#pragma once

#include <string>

namespace brindle {

// The record as each row needs it.
struct RecordTarget {
    std::string path;
    std::string firmware;  // never the record (line/appended_file.h)
    std::string header;    // with its line end: the first row of a new file; "" for none
    std::string line_end;  // "\r\n" for CSV, "\n" for JSON lines
};

struct RowAppend {
    bool whole = false;   // the row is in the file, whole
    bool mended = false;  // the file ended in a torn row, closed with a line end before this one
    std::string failure;  // why the row is not in the file: "cannot write to the record file ..."
};

// row ends with target.line_end.
RowAppend append_row(const RecordTarget& target, const std::string& row);

}  // namespace brindle
