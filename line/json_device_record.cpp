/*
 * Turns a device's row into one flat JSON object by walking the shared field table, which alone
 * decides names and order. The type that a field's read returns picks the JSON type, so a field
 * added to the table needs no change here.
 */
#include "line/json_device_record.h"

#include <variant>

#include "base/overloaded.h"
#include "line/record_encoding.h"
#include "line/record_fields.h"

namespace brindle {
namespace {

std::string json_line_of(const DeviceRecord& record) {
    return json_of(record).str();
}

}  // namespace

JsonObject json_of(const DeviceRecord& record) {
    JsonObject object;
    object.text("type", "device");
    for (const RecordField& field : record_fields()) {
        std::visit(
            overloaded{
                [&](const std::string& text) { object.text(field.name, text); },
                [&](const RecordCount& count) { object.integer(field.name, count.value); },
                [&](const RecordSeconds& seconds) { object.number(field.name, seconds.value); },
            },
            field.read(record));
    }
    return object;
}

// The header is empty because each row carries its own field names.
RecordEncoder json_lines_encoder() {
    return RecordEncoder{"", "\n", &json_line_of};
}

}  // namespace brindle
