#include "line/csv_records.h"

#include <array>
#include <charconv>

namespace brindle {
namespace {

constexpr std::size_t kColumns = 21;

std::string joined(const std::array<std::string, kColumns>& fields) {
    std::string row = csv_field(fields.front());
    for (std::size_t i = 1; i < fields.size(); ++i) {
        row += ',' + csv_field(fields[i]);
    }
    return row;
}

// Not printf: its decimal point follows the locale, and a comma would split the field.
std::string fixed(double value) {
    char digits[400];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2).ptr;
    return std::string(digits, end);
}

}  // namespace

std::string csv_field(std::string_view text) {
    const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted) {
        return std::string(text);
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        if (c == '"') {
            field += '"';
        }
    }
    return field + '"';
}

std::string csv_header() {
    return joined({"time",
                   "host",
                   "version",
                   "port",
                   "serial_number",
                   "identity",
                   "operation",
                   "image",
                   "image_bytes",
                   "sha256",
                   "rate",
                   "outcome",
                   "exit_code",
                   "reason",
                   "seconds",
                   "unit_serial",
                   "operator",
                   "work_order",
                   "bytes_acknowledged",
                   "engine_outcome",
                   "image_path"});
}

std::string csv_of(const DeviceRecord& record) {
    const PortResult& result = record.result;
    return joined({record.time,
                   record.host,
                   record.version,
                   result.port,
                   record.serial_number,
                   record.identity,
                   record.operation,
                   record.image,
                   result.sha256.empty() ? "" : std::to_string(result.image_bytes),
                   result.sha256,
                   record.rate > 0 ? std::to_string(record.rate) : "",
                   outcome_name(result.code),
                   std::to_string(to_int(result.code)),
                   result.code == ExitCode::Completed ? "" : result.message,
                   fixed(result.seconds),
                   record.unit_serial,
                   record.operator_name,
                   record.work_order,
                   std::to_string(result.bytes),
                   result.outcome ? brindle::to_string(*result.outcome) : "",
                   record.image_path});
}

}  // namespace brindle
