// A device of this computer as a kind of port: any name is one, and the system's listing describes
// it.
#include "port/local/local_serial_port.h"

namespace brindle {

constinit const PortKind kLocalDevices{
    .scheme = "",
    .what = "a device of this computer",
    .check = [](const std::string&) {},
    .describe = [](const std::string&) { return std::string(); },
    .open = [](const std::string& name, const PortSettings& settings,
               std::stop_token) { return LocalSerialPort::open(name, settings); }};

}  // namespace brindle
