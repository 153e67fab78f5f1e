// The serial ports as the system enumerates them, so that the window and the command line offer the
// same ports: Windows' device manager and serial-port map on Windows, Qt's serial-port module
// (without widgets) elsewhere.
#pragma once

#include <vector>

#include "port/port_choice.h"

// The ports the system offers, named by what opens them: the device path on Linux and macOS,
// "COM3" on Windows. Callable from any thread.
std::vector<brindle::PortRecord> system_ports();
