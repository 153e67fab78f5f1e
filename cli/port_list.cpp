/*
 * Turns each port record into one line, a readable one or a JSON object, and prints them, taking
 * the choice text and the identity from the same two functions for both forms.
 */
#include "cli/port_list.h"

#include "cli/json_output.h"

namespace brindle::cli {
namespace {

// Only the JSON form needs this: a text that is_present turns down becomes "", so that the member
// is still there for a reader.
std::string present_or_empty(const std::string& text) {
    return is_present(text) ? text : "";
}

std::string id_or_empty(const std::optional<std::uint16_t>& id) {
    return id ? usb_id_text(*id) : "";
}

}  // namespace

std::string port_list_line(const PortRecord& port) {
    const std::string identity = port_identity(port);
    return port_choice_text(port) + (identity.empty() ? "" : "  " + identity);
}

std::string port_list_json(const PortRecord& port) {
    return JsonObject()
        .text("type", "port")
        .text("name", port.name)
        .text("choice", port_choice_text(port))
        .text("description", present_or_empty(port.description))
        .text("manufacturer", present_or_empty(port.manufacturer))
        .text("vendor_id", id_or_empty(port.vendor_id))
        .text("product_id", id_or_empty(port.product_id))
        .text("serial_number", present_or_empty(port.serial_number))
        .text("hardware_id", present_or_empty(port.hardware_id))
        .text("identity", port_identity(port))
        .str();
}

void print_port_list(const std::vector<PortRecord>& ports, bool json, bool quiet, std::FILE* out,
                     std::FILE* err) {
    for (const PortRecord& port : ports) {
        const std::string line = json ? port_list_json(port) : port_list_line(port);
        std::fprintf(out, "%s\n", line.c_str());
    }
    // The notice goes to err, so that an empty list leaves out without a line and a script reading
    // it never takes the notice for a port.
    if (ports.empty() && !quiet) {
        std::fputs("brindle-flash: no serial ports found\n", err);
    }
}

}  // namespace brindle::cli
