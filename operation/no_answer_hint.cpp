/*
 * Builds one line of advice for a device that stayed silent, fitted to how its port is reached.
 * The port's name is tried as a network address: a sound one leads to checks that begin at the
 * serial server's configuration, any other name to checks of the port, cable, rate and power.
 */
#include "operation/no_answer_hint.h"

#include "port/server/network_address.h"

namespace brindle {
namespace {

// On a serial server the line ends at the server: its configuration, and for a raw server its
// rate, come before the device.
std::string server_hint(const std::string& port, const NetworkAddress& address,
                        const std::string& baud) {
    const std::string server = host_and_port(address);
    std::string rate;
    // RFC 2217 lets the client set the line's rate through the connection, so only the device's
    // own rate is left to check. Raw TCP carries nothing but data, so the server's setting has to
    // match too.
    switch (address.protocol) {
        case ServerProtocol::rfc2217:
            rate = "that the device's bootloader uses " + baud + " baud";
            break;
        case ServerProtocol::raw_tcp:
            rate = "that the server sets the line to " + baud +
                   " baud, the rate the device's bootloader uses (a raw TCP server keeps the rate "
                   "of its configuration)";
            break;
    }
    return "No answer on " + port + " at " + baud + " baud: check that the serial server's " +
           "configuration gives TCP port " + std::to_string(address.port) + " of " + server +
           " the device's serial port, " + rate +
           ", and that the device behind the server is cabled, powered and in reach";
}

}  // namespace

std::string no_answer_hint(const std::string& port, LineRate rate) {
    const std::string baud = rate.text();
    if (const auto address = sound_network_address(port)) {
        return server_hint(port, *address, baud);
    }
    return "No answer on " + port + " at " + baud + " baud: check that " + port +
           " is the device's port, that the cable is plugged in at both ends, that the device's "
           "bootloader uses " +
           baud + " baud, and that the device is powered and in reach";
}

}  // namespace brindle
