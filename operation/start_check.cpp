/*
 * Runs the checks as early returns, so the first that fails decides the refusal and a missing port
 * hides a missing rate. The operation is put together only after all have passed.
 */
#include "operation/start_check.h"

#include "base/file_bytes.h"

namespace brindle {

std::variant<Operation, StartRefusal> check_start(const OperatorChoices& choices,
                                                  OperationReport& report) {
    using Reason = StartRefusal::Reason;
    if (choices.port_choice.empty()) {
        return StartRefusal{Reason::no_port};
    }
    const bool flash = sends_image(choices.operation);
    if (flash && choices.firmware_path.empty()) {
        return StartRefusal{Reason::no_firmware_file};
    }
    if (flash) {
        const PathStatus status = examine_path(choices.firmware_path);
        if (!status.readable()) {
            // Stays empty for a path that is simply missing; otherwise the log and the refusal
            // carry the same text.
            std::string detail;
            if (!status.missing()) {
                detail = "Unable to check file " + choices.firmware_path + ": " + status.reason();
                report.log(detail, Tone::error);
            }
            return StartRefusal{Reason::firmware_file_missing, std::move(detail)};
        }
    }
    if (!choices.rate) {
        return StartRefusal{Reason::no_rate};
    }
    // Reading the rate relies on the check just above.
    Operation operation{choices.operation,
                        *choices.rate,
                        {choices.port_choice, choices.port()},
                        {},
                        choices.package_pause};
    // With no image to send, the firmware part stays empty even if a path was chosen.
    if (flash) {
        operation.firmware = {choices.firmware_path, choices.reading, choices.expected_sha256};
    }
    return operation;
}

}  // namespace brindle
