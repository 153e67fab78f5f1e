/*
 * Joins the fields of an enumerated port record into the texts an operator sees or types, and cuts
 * a chosen text at the first " - ". Text fields go through one presence test before they are
 * joined in, so an empty field or "n/a" leaves no stray separator. The name comes first in the
 * choice text because the cut keeps what stands before the separator.
 */
#include "port/port_choice.h"

#include <cstdio>
#include <exception>

#include "port/port_factory.h"

namespace brindle {

bool is_present(std::string_view text) {
    return !text.empty() && text != "n/a";
}

std::string port_choice_text(const PortRecord& port) {
    std::string text = port.name;
    if (is_present(port.description)) {
        text += " - " + port.description;
    }
    if (is_present(port.manufacturer)) {
        text += " (" + port.manufacturer + ")";
    }
    // An id without a space is kept whole: find gives npos, and substr then runs to the end.
    if (is_present(port.hardware_id)) {
        // The first word names the bus ("USB", "PCI"), which is what tells adapters apart.
        text += " [" + port.hardware_id.substr(0, port.hardware_id.find(' ')) + "]";
    }
    return text;
}

std::string port_info_line(const PortRecord& port) {
    try {
        // A description made from the name alone wins over the enumerated fields, and an empty one
        // falls through to them. An exception from describe becomes the line itself.
        if (std::string described = port_kind(port.name).describe(port.name); !described.empty()) {
            return described;
        }
    } catch (const std::exception& error) {
        return error.what();
    }
    std::string line;
    const auto add = [&line](const std::string& part) {
        line += line.empty() ? part : " | " + part;
    };
    if (is_present(port.description)) {
        add(port.description);
    }
    if (is_present(port.manufacturer)) {
        add("Manufacturer: " + port.manufacturer);
    }
    if (is_present(port.hardware_id)) {
        add("HWID: " + port.hardware_id);
    }
    return line.empty() ? "Basic serial port" : line;
}

std::string usb_id_text(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned{id});
    return text;
}

std::string port_identity(const PortRecord& port) {
    std::string identity;
    if (port.vendor_id && port.product_id) {
        identity = "usb:" + usb_id_text(*port.vendor_id) + ":" + usb_id_text(*port.product_id);
    }
    if (is_present(port.serial_number)) {
        identity += (identity.empty() ? "" : " ") + std::string("serial:") + port.serial_number;
    }
    return identity;
}

std::string usb_hardware_id(std::optional<std::uint16_t> vendor_id,
                            std::optional<std::uint16_t> product_id,
                            std::string_view serial_number) {
    if (!vendor_id || !product_id) {
        return {};
    }
    // The fixed text takes 12 characters and the two ids with their colon 9, so 22 bytes with the
    // terminator fit. The serial number has no such bound and is appended to the string instead.
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB VID:PID=%04X:%04X", unsigned{*vendor_id},
                  unsigned{*product_id});
    std::string id = ids;
    if (is_present(serial_number)) {
        id += " SER=";
        id += serial_number;
    }
    return id;
}

std::string port_name_of(const std::string& choice) {
    return choice.substr(0, choice.find(" - "));
}

}  // namespace brindle
