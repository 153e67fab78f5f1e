// The one factory of ports: a table of kinds, the name choosing the kind.
#include "port/port_factory.h"

#include <algorithm>
#include <iterator>

#include "port/local/local_serial_port.h"
#include "port/server/network_port.h"

namespace brindle {
namespace {

// Every kind of port; a device of this computer last, as it takes every name.
const PortKind* const kPortKinds[] = {&kRfc2217Ports, &kRawTcpPorts, &kLocalDevices};

}  // namespace

const PortKind& port_kind(std::string_view name) {
    return **std::find_if(std::begin(kPortKinds), std::end(kPortKinds),
                          [name](const PortKind* kind) { return has_scheme(name, kind->scheme); });
}

std::shared_ptr<SerialPort> open_port(const std::string& name, const PortSettings& settings,
                                      std::stop_token stop) {
    return port_kind(name).open(name, settings, std::move(stop));
}

}  // namespace brindle
