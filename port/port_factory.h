// The one way to a port: its name chooses the kind.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "port/common/serial_port.h"

namespace brindle {

// The one way to a port. name is a device path (a bare "ttyUSB0" means "/dev/ttyUSB0"; on
// Windows "COM12" means "\\.\COM12"), opened exclusively, raw, 8N1, no flow control; or a
// serial server's "rfc2217://HOST:PORT", whose line is set so by negotiation, or
// "socket://HOST:PORT", whose line the server sets. A stop request gives up a connection
// still being made.
std::shared_ptr<SerialPort> open_port(const std::string& name, const PortSettings& settings,
                                      std::stop_token stop = {});

}  // namespace brindle
