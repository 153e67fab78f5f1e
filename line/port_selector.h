// Choosing ports on the command line by what they are rather than where the system put them
// today, so that a script survives renumbering. A selector is one of:
//   usb:VID:PID       the one port with that USB vendor and product id (hexadecimal)
//   usb:VID:PID:N     exactly N ports with that id
//   usb:VID:PID:all   every port with that id, at least one
//   serial:SERIAL     the one port with that USB serial number
//   rfc2217://HOST:PORT, socket://HOST:PORT   a port on a serial server
//   anything else     a device path, or a port's choice text or line as --list-ports prints it
// Device paths need no listing: a pseudo-terminal is not among the system's serial ports.
#pragma once

#include <string>
#include <vector>

#include "port/port_choice.h"

namespace brindle {

struct PortSelection {
    std::vector<std::string> ports;  // the names that open the ports, in the selectors' order
    std::string error;               // empty when usable; otherwise why, with the candidates
};

// "/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]  usb:0403:6001 serial:A50285BI": the choice text,
// then the selectors of its identity when it has one.
std::string port_list_line(const PortRecord& port);

// Whether selector chooses by identity (usb:, serial:).
bool is_identity(const std::string& selector);

// Every listed port an identity selector matches, however many it asks for: what a station that
// waits for ports to appear takes. The error says why a selector is malformed.
PortSelection identity_matches(const std::string& selector, const std::vector<PortRecord>& listed);

// Whether the selectors need the system's list of ports (any but device paths do).
bool needs_port_list(const std::vector<std::string>& selectors);

// The ports the selectors choose from the listed ports. A selector that matches no port, or not
// as many as it asks for, a server's address that is none, and a port chosen twice (a server's
// host named two ways included) are errors.
PortSelection select_ports(const std::vector<std::string>& selectors,
                           const std::vector<PortRecord>& listed);

}  // namespace brindle
