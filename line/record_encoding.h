// The encodings a record file is written in, chosen by the file's name: JSON lines for a name
// ending in ".jsonl", CSV for any other. Each encoding's encoder is a file of its own that walks
// the record's fields (line/record_fields.h) and gives its RecordEncoder here; a new encoding is
// its encoder's file and its place in this one.
#pragma once

#include <string>
#include <string_view>

#include "line/device_record.h"

namespace brindle {

// How a record file is written in one encoding.
struct RecordEncoder {
    // The file's first line, line end included, written when the file is new or empty; "" for
    // none.
    std::string header;
    std::string line_end;  // after each row
    // A device's row, without its line end.
    std::string (*row)(const DeviceRecord& record) = nullptr;
};

enum class RecordEncoding {
    csv,
    json_lines,
};

// Each in its encoding's file.
RecordEncoder csv_encoder();         // line/csv_records.cpp
RecordEncoder json_lines_encoder();  // line/json_device_record.cpp

inline RecordEncoding encoding_of(std::string_view path) {
    if (path.ends_with(".jsonl")) {
        return RecordEncoding::json_lines;
    }
    return RecordEncoding::csv;
}

inline RecordEncoder encoder_for(RecordEncoding encoding) {
    switch (encoding) {
        case RecordEncoding::csv:
            return csv_encoder();
        case RecordEncoding::json_lines:
            return json_lines_encoder();
    }
    return csv_encoder();
}

}  // namespace brindle
