// What the parts of the engine share: the timing, the operation's lock, where the operation stands,
// the image, the port and the report; and the steps more than one part takes (preparing a package,
// ending the operation).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "operation/events.h"
#include "operation/operation_lock.h"
#include "operation/operation_report.h"
#include "operation/operation_state.h"
#include "operation/port_connection.h"
#include "operation/timing.h"

namespace brindle {

class OperationContext {
  public:
    explicit OperationContext(Display& display);
    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

    // The frame of a package, with the progress, package count and offset it brings.
    std::vector<std::uint8_t> prepare_package(int package_index);
    void write_frame(std::span<const std::uint8_t> frame) { connection.write_frame(frame); }
    // Under the operation's lock. Reports the end once; a final end also ends the phase machine.
    // cause: as OperationReport::end takes it.
    void end_operation(Outcome outcome, std::string cause = {});

    Timing timing;
    OperationLock operation_lock;  // before report, which takes it
    OperationState state;
    FirmwareImage image;
    PortConnection connection;
    OperationReport report;
};

}  // namespace brindle
