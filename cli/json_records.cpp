/*
 * Flattens a device record and its nested port result into one JSON object, whose fields appear in
 * the order of the calls.
 */
#include "cli/json_records.h"

namespace brindle::cli {

JsonObject json_of(const DeviceRecord& record) {
    const PortResult& result = record.result;
    JsonObject object;
    // The outcome name and exit code both derive from result.code, so they agree. The message
    // becomes the reason unless the code is Completed, when the reason is empty.
    object.text("type", "device")
        .text("time", record.time)
        .text("host", record.host)
        .text("version", record.version)
        .text("port", result.port)
        .text("serial_number", record.serial_number)
        .text("identity", record.identity)
        .text("operation", record.operation)
        .text("image", record.image)
        .integer("image_bytes", static_cast<std::int64_t>(result.image_bytes))
        .text("sha256", result.sha256)
        .integer("rate", record.rate)
        .text("outcome", outcome_name(result.code))
        .integer("exit_code", to_int(result.code))
        .text("reason", result.code == ExitCode::Completed ? "" : result.message)
        .number("seconds", result.seconds);
    return object;
}

}  // namespace brindle::cli
