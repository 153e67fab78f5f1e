// The one factory of ports: the name chooses the implementation.
#include <cerrno>

#include "engine/local_serial_port.h"
#include "engine/network_address.h"
#include "engine/network_port.h"

namespace brindle {

std::shared_ptr<SerialPort> SerialPort::open(const std::string& name, const PortSettings& settings,
                                             std::stop_token stop) {
    // The local open is given no stop token, so a stop request reaches only the network openers.
    if (!is_network_port(name)) {
        return LocalSerialPort::open(name, settings);
    }
    const NetworkAddress address = network_address(name);
    // Checked before either opener is called, so an unsupported rate raises EINVAL without a
    // connection being tried.
    if (!is_supported_rate(settings.baud)) {
        throw SerialError(
            "cannot open " + name + ": unsupported rate " + std::to_string(settings.baud), EINVAL);
    }
    // Any protocol other than rfc2217 is opened as raw TCP.
    return address.protocol == ServerProtocol::rfc2217
               ? open_rfc2217_port(name, address, settings, std::move(stop))
               : open_raw_tcp_port(name, address, settings, std::move(stop));
}

}  // namespace brindle
