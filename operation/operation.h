// An operation as Start fixed it: what it does, at which rate, on which port and with which image.
// Its worker and its reader take it as it is; nothing the operator chooses while it runs changes
// it, and the next Start takes the new choices.
#pragma once

#include <chrono>
#include <string>

#include "firmware/firmware_source.h"
#include "operation/operation_kind.h"
#include "operation/timing.h"
#include "protocol/line_rates.h"

namespace brindle {

// The port as the operator chose it, and the name it opens by.
struct OperationPort {
    std::string choice;  // as offered: "COM3 - USB Serial Port (COM3) [USB]"
    std::string name;    // what opens it: "COM3"
};

struct Operation {
    OperationKind kind = OperationKind::flash;
    LineRate rate;
    OperationPort port;
    FirmwareSource firmware;  // a flash's; a factory reset reads none
    // After each package, counted from the moment the package is handed to the port.
    std::chrono::milliseconds package_pause = kPackagePause;
};

// On the slowest line the bootloader's tooling ends a flash with the install's acknowledgement, and
// waits for a silent bootloader without a word.
constexpr bool slow_line(LineRate rate) {
    return rate.baud() == 9600;
}

}  // namespace brindle
