// The texts a serial port is offered under, and reading the operator's port choice back from
// them. Free of any toolkit, so that every front end, the command line included, offers ports
// under the same texts that the engine reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

// A serial port as the system enumerates it. Any text but the name may be missing: empty, or
// "n/a" as some systems report it.
struct PortRecord {
    std::string name;  // what opens the port: "/dev/ttyUSB0", "COM3"
    std::string description;
    std::string manufacturer;
    std::string hardware_id;  // "USB VID:PID=0403:6001 SER=A50285BI"
    // The USB identity, which survives the system renumbering its ports.
    std::optional<std::uint16_t> vendor_id{};
    std::optional<std::uint16_t> product_id{};
    std::string serial_number{};
};

// Whether an enumerated text counts as given: neither empty nor "n/a".
bool is_present(std::string_view text);

// The text the port is offered under: "COM3 - USB Serial Port (COM3) (Acme) [USB]".
std::string port_choice_text(const PortRecord& port);

// The port info line: "USB Serial Port (COM3) | Manufacturer: Acme | HWID: USB VID:PID=...", or
// "Basic serial port" when the port reports nothing about itself. A serial server's port is
// described by its address ("Serial server 127.0.0.1:4001, RFC 2217: the tool sets the line
// rate"), or by what is wrong with it.
std::string port_info_line(const PortRecord& port);

// A USB id as selectors and listings write it: "0403".
std::string usb_id_text(std::uint16_t id);

// The selectors that pick the port by identity, as far as it has one: "usb:0403:6001
// serial:A50285BI", "usb:0403:6001", or "".
std::string port_identity(const PortRecord& port);

// The hardware id of a USB port: "USB VID:PID=0403:6001 SER=A50285BI", the serial part only when
// known. Without both vendor and product id the port has no USB identity and the result is "".
std::string usb_hardware_id(std::optional<std::uint16_t> vendor_id,
                            std::optional<std::uint16_t> product_id,
                            std::string_view serial_number);

// The port name is the choice text before its first " - " (all of it when there is none).
std::string port_name_of(const std::string& choice);

}  // namespace brindle
