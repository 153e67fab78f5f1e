// What an operation does to the device, as the operator chose it.
#pragma once

namespace brindle {

enum class OperationKind {
    flash,          // send a firmware image and have the device install it
    factory_reset,  // restore the device's factory state
};

}  // namespace brindle
