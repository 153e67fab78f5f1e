/*
 * Runs the simulated device with line-rate pacing and presents its port.
 */
#include "ui/demo_device.h"

namespace brindle {

DemoDevice::DemoDevice() : device(devsim::Faults{.line_rate = true}) {}

PortRecord DemoDevice::port() const {
    return {device.port_path(), "Simulated bootloader", "", ""};
}

}  // namespace brindle
