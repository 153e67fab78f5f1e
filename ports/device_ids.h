// What Windows' own names for a serial port tell about it, read without any Windows call so that
// every build tests it: the USB identity inside a device instance id, and the list that joins the
// ports the device manager describes with those only the serial-port map names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/port_choice.h"

namespace brindle {

struct UsbIdentity {
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    std::string serial_number;  // "" when the adapter reports none
};

// The USB identity in a device instance id:
//   USB\VID_0403&PID_6001\A50285BI           the serial number is the last part
//   USB\VID_2341&PID_8036&MI_00\7&2A4D&0&0000 a part with '&' is one Windows made up: no serial
//   FTDIBUS\VID_0403+PID_6001+A50285BIA\0000  FTDI's driver adds the channel letter to the serial
// Ids of other buses (ACPI\PNP0501\1) have none.
UsbIdentity usb_identity_of(std::string_view instance_id);

// Whether the instance id is that of one interface of a composite USB device (MI_nn), whose
// serial number is the parent device's.
bool is_usb_interface(std::string_view instance_id);

// The number of a port named "COM12", or 0 for another name.
unsigned com_number(std::string_view name);

// The described ports, then every registered name none of them has (Windows compares port names
// without regard to case), in the order of their numbers.
std::vector<PortRecord> joined_ports(std::vector<PortRecord> described,
                                     const std::vector<std::string>& registered);

}  // namespace brindle
