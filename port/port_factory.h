// The one way to a port: its name chooses the kind.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "port/common/port_kind.h"
#include "port/common/serial_port.h"

namespace brindle {

// The kind of port name is: the first kind in the factory's table whose scheme starts name, a
// device of this computer when none does.
const PortKind& port_kind(std::string_view name);

// The one way to a port, opened as its kind opens it. A device path (a bare "ttyUSB0" means
// "/dev/ttyUSB0"; on Windows "COM12" means "\\.\COM12") is opened exclusively, raw, 8N1, no flow
// control; a serial server's "rfc2217://HOST:PORT" has its line set so by negotiation, and a
// "socket://HOST:PORT" has its line set by the server. A stop request gives up a connection still
// being made.
std::shared_ptr<SerialPort> open_port(const std::string& name, const PortSettings& settings,
                                      std::stop_token stop = {});

}  // namespace brindle
