/*
 * Holds the one table that says which fields a device's record has, under which names and in which
 * order. Each entry pairs a name with a function that reads the value from a row, as a text, a
 * count or a number of seconds, and encoders walk the table through record_fields(). Moving or
 * renaming an entry therefore changes what they write.
 */
#include "line/record_fields.h"

namespace brindle {
namespace {

// Converts an unsigned size to the signed count that records hold; known travels beside the value,
// so an encoder can tell a real zero from a missing one.
RecordCount count_of(std::uint64_t value, bool known = true) {
    return RecordCount{static_cast<std::int64_t>(value), known};
}

// The lambdas capture nothing and name RecordValue as their result, so they share one signature
// whatever type the field has.
const RecordField kFields[] = {
    {"time", [](const DeviceRecord& row) -> RecordValue { return row.time; }},
    {"host", [](const DeviceRecord& row) -> RecordValue { return row.host; }},
    {"version", [](const DeviceRecord& row) -> RecordValue { return row.version; }},
    {"port", [](const DeviceRecord& row) -> RecordValue { return row.result.port; }},
    {"serial_number", [](const DeviceRecord& row) -> RecordValue { return row.serial_number; }},
    {"identity", [](const DeviceRecord& row) -> RecordValue { return row.identity; }},
    {"operation", [](const DeviceRecord& row) -> RecordValue { return row.operation; }},
    {"image", [](const DeviceRecord& row) -> RecordValue { return row.image; }},
    // Known only when an image was read, which its hash says.
    {"image_bytes",
     [](const DeviceRecord& row) -> RecordValue {
         // An empty file that was read has a hash, so its 0 is a known size; without a hash the 0
         // means that no image was read.
         return count_of(row.result.image_bytes, !row.result.sha256.empty());
     }},
    {"sha256", [](const DeviceRecord& row) -> RecordValue { return row.result.sha256; }},
    {"rate",
     [](const DeviceRecord& row) -> RecordValue {
         // A rate of 0 stands for no rate known.
         return RecordCount{row.rate, row.rate > 0};
     }},
    {"outcome",
     [](const DeviceRecord& row) -> RecordValue {
         return std::string(outcome_name(row.result.code));
     }},
    {"exit_code",
     [](const DeviceRecord& row) -> RecordValue { return RecordCount{to_int(row.result.code)}; }},
    // A completion has no reason: its message only says what was done.
    {"reason",
     [](const DeviceRecord& row) -> RecordValue {
         // Both branches must be strings: an empty text, not a missing field, stands for a
         // completion, so rows keep the same fields.
         return row.result.code == ExitCode::Completed ? std::string() : row.result.message;
     }},
    {"seconds",
     [](const DeviceRecord& row) -> RecordValue { return RecordSeconds{row.result.seconds}; }},
    {"unit_serial", [](const DeviceRecord& row) -> RecordValue { return row.unit_serial; }},
    {"operator", [](const DeviceRecord& row) -> RecordValue { return row.operator_name; }},
    {"work_order", [](const DeviceRecord& row) -> RecordValue { return row.work_order; }},
    {"bytes_acknowledged",
     [](const DeviceRecord& row) -> RecordValue { return count_of(row.result.bytes); }},
    {"engine_outcome",
     [](const DeviceRecord& row) -> RecordValue {
         // Empty when the result holds no engine ending.
         return row.result.ended ? std::string(to_string(row.result.ended->outcome))
                                 : std::string();
     }},
    {"image_path", [](const DeviceRecord& row) -> RecordValue { return row.image_path; }},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run and callers may keep it.
std::span<const RecordField> record_fields() {
    return kFields;
}

}  // namespace brindle
