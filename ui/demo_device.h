// The simulated bootloader of brindle-gui --demo: the project's simulated device on a
// pseudo-terminal, answering at the pace of a real line at the rate the window sets, so that a
// newcomer can run a whole flash and a factory reset in the window without hardware.
#pragma once

#include "devsim/simulated_device.h"
#include "port/port_choice.h"

namespace brindle {

class DemoDevice {
  public:
    // Starts serving at once; raises std::runtime_error when no pseudo-terminal can be had. The
    // window that uses the port must end first: it closes the port as it goes.
    DemoDevice();

    // The port as the window offers it: its path, described as a simulated bootloader.
    PortRecord port() const;

    // The device itself, for what it has received.
    const devsim::SimulatedDevice& simulated() const { return device; }

  private:
    devsim::SimulatedDevice device;
};

}  // namespace brindle
