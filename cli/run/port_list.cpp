/*
 * Turns port records into listings with absent values as empty texts, and prints one line for each
 * port, as JSON or plain text.
 */
#include "cli/run/port_list.h"

#include "cli/records/json_records.h"

namespace brindle::cli {
namespace {

std::string present_or_empty(const std::string& text) {
    return is_present(text) ? text : "";
}

// Tests whether there is an id, not its value: an id of 0 still gives its text.
std::string id_or_empty(const std::optional<std::uint16_t>& id) {
    return id ? usb_id_text(*id) : "";
}

}  // namespace

PortListing listing_of(const PortRecord& port) {
    return {port.name,
            port_choice_text(port),
            present_or_empty(port.description),
            present_or_empty(port.manufacturer),
            id_or_empty(port.vendor_id),
            id_or_empty(port.product_id),
            present_or_empty(port.serial_number),
            present_or_empty(port.hardware_id),
            port_identity(port)};
}

void print_port_list(const std::vector<PortRecord>& ports, bool json, bool quiet, std::FILE* out,
                     std::FILE* err) {
    for (const PortRecord& port : ports) {
        const std::string line = json ? json_of(listing_of(port)).str() : port_list_line(port);
        std::fprintf(out, "%s\n", line.c_str());
    }
    // Said on err in JSON mode too, so that out then holds no line but a port's.
    if (ports.empty() && !quiet) {
        std::fputs("brindle-flash: no serial ports found\n", err);
    }
}

}  // namespace brindle::cli
