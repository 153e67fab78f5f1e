/*
 * Maps each kind of record to a JsonObject through overloads of json_of, with the "type" member
 * telling a reader which kind it has. The object is returned rather than its text, so that one
 * overload can build on another and the caller makes the text with str(). Speed, time left, image
 * hash and log error are left out when there is nothing to tell, while a port listing writes its
 * empty texts.
 */
#include "cli/records/json_records.h"

#include "cli/records/tone_style.h"

namespace brindle::cli {

JsonObject json_of(const LogRecord& line) {
    JsonObject object;
    object.text("type", "log")
        .text("time", line.time)
        .text("message", line.message)
        .text("color", tone_style(line.tone).name);
    return object;
}

JsonObject json_of(const StatusRecord& status) {
    JsonObject object;
    object.text("type", "status")
        .text("message", status.message)
        .text("color", tone_style(status.tone).name);
    return object;
}

JsonObject json_of(const Progress& progress) {
    JsonObject object;
    object.text("type", "progress")
        .number("percent", progress.percent)
        .integer("package", progress.package)
        .integer("packages", progress.packages)
        .integer("bytes_sent", static_cast<std::int64_t>(progress.bytes_sent))
        .integer("total_bytes", static_cast<std::int64_t>(progress.total_bytes));
    // A speed of 0 means not measured, but 0 seconds left is a real value at the end of a flash,
    // hence > here and >= below. With a speed of 0 and -1 seconds left, neither member appears.
    if (progress.bytes_per_second > 0) {
        object.number("bytes_per_second", progress.bytes_per_second, 0);
    }
    if (progress.seconds_left >= 0) {
        object.number("seconds_left", progress.seconds_left, 1);
    }
    return object;
}

JsonObject json_of(const CommandEnd& end) {
    JsonObject object;
    // The outcome's word and its number both come from end.code, so they cannot disagree.
    object.text("type", "result")
        .text("outcome", outcome_name(end.code))
        .integer("exit_code", to_int(end.code))
        .text("message", end.message)
        .number("seconds", end.seconds);
    return object;
}

JsonObject json_of(const PortResult& result) {
    // Built on a command's result, so both share the type "result" and its members. The port's
    // name and the engine's own outcome are not added here.
    JsonObject object = json_of(CommandEnd{result.code, result.message, result.seconds});
    object.integer("bytes", static_cast<std::int64_t>(result.bytes));
    // Hash and size go together: without a hash no image was read, and a size of 0 would look like
    // an empty one.
    if (!result.sha256.empty()) {
        object.text("sha256", result.sha256)
            .integer("image_bytes", static_cast<std::int64_t>(result.image_bytes));
    }
    return object;
}

JsonObject json_of(const RunSummary& summary) {
    JsonObject object;
    // The failed count is what remains: 4 ports with 3 completed give 1. Both counts are unsigned,
    // so completed must not exceed ports or the difference wraps.
    object.text("type", "summary")
        .text("outcome", outcome_name(summary.code))
        .integer("exit_code", to_int(summary.code))
        .integer("ports", static_cast<std::int64_t>(summary.ports))
        .integer("completed", static_cast<std::int64_t>(summary.completed))
        .integer("failed", static_cast<std::int64_t>(summary.ports - summary.completed))
        .integer("bytes", static_cast<std::int64_t>(summary.bytes))
        .number("seconds", summary.seconds);
    if (!summary.log_error.empty()) {
        object.text("log_error", summary.log_error);
    }
    return object;
}

JsonObject json_of(const PortListing& port) {
    JsonObject object;
    // Each member is written even when its text is empty, so that all ports have the same keys.
    object.text("type", "port")
        .text("name", port.name)
        .text("choice", port.choice)
        .text("description", port.description)
        .text("manufacturer", port.manufacturer)
        .text("vendor_id", port.vendor_id)
        .text("product_id", port.product_id)
        .text("serial_number", port.serial_number)
        .text("hardware_id", port.hardware_id)
        .text("identity", port.identity);
    return object;
}

}  // namespace brindle::cli
