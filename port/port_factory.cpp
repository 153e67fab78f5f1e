// The one factory of ports: the name chooses the implementation.
#include "port/port_factory.h"

#include "port/local/local_serial_port.h"
#include "port/server/network_address.h"
#include "port/server/network_port.h"

namespace brindle {

std::shared_ptr<SerialPort> open_port(const std::string& name, const PortSettings& settings,
                                      std::stop_token stop) {
    if (!is_network_port(name)) {
        return LocalSerialPort::open(name, settings);
    }
    const NetworkAddress address = network_address(name);
    return address.protocol == ServerProtocol::rfc2217
               ? open_rfc2217_port(name, address, settings, std::move(stop))
               : open_raw_tcp_port(name, address, settings, std::move(stop));
}

}  // namespace brindle
