#include "line/json_device_record.h"

namespace brindle {

JsonObject json_of(const DeviceRecord& record) {
    const PortResult& result = record.result;
    JsonObject object;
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
        .number("seconds", result.seconds)
        .text("unit_serial", record.unit_serial)
        .text("operator", record.operator_name)
        .text("work_order", record.work_order)
        .integer("bytes_acknowledged", static_cast<std::int64_t>(result.bytes))
        .text("engine_outcome", result.outcome ? brindle::to_string(*result.outcome) : "")
        .text("image_path", record.image_path);
    return object;
}

}  // namespace brindle
