/*
 * Turns device records into CSV text. The header and each row come from the same walk over
 * record_fields() in joined(), so their columns line up; only the text taken for a field differs.
 * Each text then passes through csv_field() for quoting. The line ends come in only with
 * csv_encoder().
 */
#include "line/csv_records.h"

#include <charconv>
#include <variant>

#include "base/overloaded.h"
#include "line/record_encoding.h"
#include "line/record_fields.h"

namespace brindle {
namespace {

// Not printf: its decimal point follows the locale, and a comma would split the field.
std::string fixed(double value) {
    // In fixed notation the largest double has 309 digits before the point; with a sign, the point
    // and two decimals that is 313 characters, so the buffer holds any finite value.
    char digits[400];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2).ptr;
    return std::string(digits, end);
}

std::string text_of(const RecordValue& value) {
    return std::visit(overloaded{
                          [](const std::string& text) { return text; },
                          [](const RecordCount& count) {
                              return count.known ? std::to_string(count.value) : std::string();
                          },
                          [](const RecordSeconds& seconds) { return fixed(seconds.value); },
                      },
                      value);
}

// Each field's text, quoted where it needs it, joined by commas.
template <typename FieldText>
std::string joined(FieldText field_text) {
    std::string row;
    // Empty for the first field only, so no row starts with a comma.
    std::string_view separator;
    for (const RecordField& field : record_fields()) {
        row += separator;
        row += csv_field(field_text(field));
        separator = ",";
    }
    return row;
}

}  // namespace

std::string csv_field(std::string_view text) {
    // The empty test comes first because front() and back() need a character.
    const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted) {
        return std::string(text);
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        // A field of 5" pipe becomes "5"" pipe".
        if (c == '"') {
            field += '"';
        }
    }
    return field + '"';
}

std::string csv_header() {
    return joined([](const RecordField& field) { return std::string(field.name); });
}

std::string csv_of(const DeviceRecord& record) {
    return joined([&](const RecordField& field) { return text_of(field.read(record)); });
}

RecordEncoder csv_encoder() {
    return RecordEncoder{csv_header() + "\r\n", "\r\n", &csv_of};
}

}  // namespace brindle
