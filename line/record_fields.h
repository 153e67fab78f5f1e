// The record's columns, written once: each field of a device's row with its name and how to read
// its value from the row. Every encoding of the record (line/record_encoding.h) walks this list in
// its order, so a new field is one entry here. Fields are only ever added at the end, so that a
// reader by column name reads every version's rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "line/device_record.h"

namespace brindle {

// A count the row may not know (the size of an image a reset never read, a rate never chosen):
// a JSON object holds its number all the same, a CSV field is empty.
struct RecordCount {
    std::int64_t value = 0;
    bool known = true;
};

// A duration, written with two decimals.
struct RecordSeconds {
    double value = 0;
};

// A field's value as the row holds it; each encoding writes every kind in its own way.
using RecordValue = std::variant<std::string, RecordCount, RecordSeconds>;

struct RecordField {
    std::string_view name;
    RecordValue (*read)(const DeviceRecord& record);
};

// "time", "host", "version", "port", "serial_number", "identity", "operation", "image",
// "image_bytes", "sha256", "rate", "outcome", "exit_code", "reason", "seconds", "unit_serial",
// "operator", "work_order", "bytes_acknowledged", "engine_outcome", "image_path", in that order.
std::span<const RecordField> record_fields();

}  // namespace brindle
