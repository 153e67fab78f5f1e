// The serial ports as the system enumerates them, through Qt's serial-port module and nothing of
// Qt's widgets, so that the window and the command line offer the same ports.
#pragma once

#include <vector>

#include "engine/port_choice.h"

// The ports the system offers, named by what opens them: the device path on Linux and macOS,
// "COM3" on Windows.
std::vector<brindle::PortRecord> system_ports();
