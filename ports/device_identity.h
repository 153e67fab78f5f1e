// What tells the device behind a port from another device, as far as the system can say, so that
// a port kept from one run to the next is found again wherever the system put it today, and a
// port that now carries another device is not taken for it.
#pragma once

#include <string>

#include "port/port_choice.h"

namespace brindle {

// Where Linux keeps a link to each serial adapter, named by the adapter and not by its port.
inline constexpr const char* kSerialByIdFolder = "/dev/serial/by-id";

// The port's identity, the first the system has of:
//   "usb:0403:6001 serial:A50285BI"  the USB serial number, with the USB id when known
//   "/dev/serial/by-id/usb-FTDI_..."  a link in by_id_folder to the port's device
//   the port's choice text            its name and what the system says of it, "/dev/pts/3 -
//                                     Simulated bootloader", or the name alone, as for a network
//                                     address ("rfc2217://bench:4001")
std::string device_identity(const PortRecord& port,
                            const std::string& by_id_folder = kSerialByIdFolder);

}  // namespace brindle
