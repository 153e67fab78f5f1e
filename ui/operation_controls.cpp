#include "ui/operation_controls.h"

namespace brindle {
namespace {

// A factory reset erases what the device holds: it asks first.
constexpr OperationQuestion kResetQuestion{
    "Factory Reset", "Reset the device on %1 to its factory state?", "Factory Reset",
    "Not started: the factory reset of %1 was cancelled"};

}  // namespace

OperationControls operation_controls(OperationKind kind) {
    // Alt+S starts either operation.
    switch (kind) {
        case OperationKind::flash:
            return {"flash_radio",     "F&lash Firmware",
                    "Flash firmware",  "Operation: send the firmware file to the device.",
                    "&Start Flashing", nullptr};
        case OperationKind::factory_reset:
            return {"reset_radio",   "Factory R&eset",
                    "Factory reset", "Operation: restore the device's factory state.",
                    "&Start Reset",  &kResetQuestion};
    }
    return {};
}

}  // namespace brindle
