// The engine's timing with the bootloader's long pauses shortened, for tests and tools that are
// not about them; the pauses between packages stay as a real device needs them.
#pragma once

#include "operation/timing.h"

namespace brindle::testing {

Timing fast_timing();

}  // namespace brindle::testing
