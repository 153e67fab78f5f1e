// What an operation does to the device, as the operator chose it.
#pragma once

namespace brindle {

enum class OperationKind {
    flash,          // send a firmware image and have the device install it
    factory_reset,  // restore the device's factory state
};

// Every kind, in the order the operator is offered them.
inline constexpr OperationKind kOperationKinds[] = {OperationKind::flash,
                                                    OperationKind::factory_reset};

// Whether the operation sends a firmware image, which the operator then chooses.
constexpr bool sends_image(OperationKind kind) {
    switch (kind) {
        case OperationKind::flash:
            return true;
        case OperationKind::factory_reset:
            return false;
    }
    return false;
}

// "Flash Firmware", "Factory Reset": the operation as the operator chooses it.
constexpr const char* operation_name(OperationKind kind) {
    switch (kind) {
        case OperationKind::flash:
            return "Flash Firmware";
        case OperationKind::factory_reset:
            return "Factory Reset";
    }
    return "";
}

}  // namespace brindle
