/*
 * Takes device instance ids apart by cutting them into levels at backslashes and a level into
 * parts at a bus-specific separator, then matching the parts by their prefixes. Text that doesn't
 * fit the expected shape gives an empty identity, false or 0, not an error. The parts are views
 * into the caller's text, and only the serial number is copied out. Port numbers read the same way
 * put the joined port list in order.
 */
#include "ports/device_ids.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace brindle {
namespace {

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper is undefined for negative values, which a plain char above 0x7F can be,
               // hence the casts.
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_text(text.substr(0, prefix.size()), prefix);
}

// The parts of text between separators.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of(separators, start);
        // Empty parts are kept, so the number of parts is always one more than the separators
        // found; callers rely on that count to check the shape.
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// "VID_0403" with key "VID_": 0x0403; four hexadecimal digits and nothing else.
std::optional<std::uint16_t> id_after(std::string_view part, std::string_view key) {
    // The length check comes first because from_chars would also accept fewer digits, such as
    // "VID_403".
    if (!starts_with(part, key) || part.size() != key.size() + 4) {
        return std::nullopt;
    }
    std::uint16_t id = 0;
    const char* end = part.data() + part.size();
    const auto [stop, error] = std::from_chars(part.data() + key.size(), end, id, 16);
    // Requiring stop to reach the end refuses "VID_04G3", where parsing halts after 04.
    return error == std::errc() && stop == end ? std::optional(id) : std::nullopt;
}

// The vendor and product id among the parts "VID_0403", "PID_6001".
void read_ids(const std::vector<std::string_view>& parts, UsbIdentity& identity) {
    for (std::string_view part : parts) {
        if (const auto vendor = id_after(part, "VID_")) {
            identity.vendor_id = vendor;
        } else if (const auto product = id_after(part, "PID_")) {
            identity.product_id = product;
        }
    }
    // Both ids or neither: callers test vendor_id alone to know that the pair was found.
    if (!identity.vendor_id || !identity.product_id) {
        identity = {};
    }
}

}  // namespace

UsbIdentity usb_identity_of(std::string_view instance_id) {
    UsbIdentity identity;
    const std::vector<std::string_view> levels = split(instance_id, "\\");
    // Bus, device and instance: "USB\VID_0403&PID_6001\A50285BI" gives exactly three levels.
    if (levels.size() != 3) {
        return identity;
    }
    if (same_text(levels[0], "USB")) {
        read_ids(split(levels[1], "&"), identity);
        if (identity.vendor_id && levels[2].find('&') == std::string_view::npos) {
            identity.serial_number = std::string(levels[2]);
        }
    } else if (same_text(levels[0], "FTDIBUS")) {
        const std::vector<std::string_view> parts = split(levels[1], "+");
        read_ids(parts, identity);
        // The length check leaves at least one character once the last is cut off: "A50285BIA"
        // becomes "A50285BI".
        if (identity.vendor_id && parts.size() == 3 && parts[2].size() > 1) {
            identity.serial_number = std::string(parts[2].substr(0, parts[2].size() - 1));
        }
    }
    return identity;
}

bool is_usb_interface(std::string_view instance_id) {
    const std::vector<std::string_view> levels = split(instance_id, "\\");
    if (levels.size() != 3 || !same_text(levels[0], "USB")) {
        return false;
    }
    const std::vector<std::string_view> parts = split(levels[1], "&");
    // Any part may carry the MI_ prefix, as in "VID_2341&PID_8036&MI_00"; its position and digits
    // are not checked.
    return std::any_of(parts.begin(), parts.end(),
                       [](std::string_view part) { return starts_with(part, "MI_"); });
}

unsigned com_number(std::string_view name) {
    if (!starts_with(name, "COM") || name.size() == 3) {
        return 0;
    }
    unsigned number = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + 3, end, number);
    // Trailing text ("COM3x") and a number too large for unsigned both give 0, the same as a name
    // that is no COM port.
    return error == std::errc() && stop == end ? number : 0;
}

std::vector<PortRecord> joined_ports(std::vector<PortRecord> described,
                                     const std::vector<std::string>& registered) {
    for (const std::string& name : registered) {
        const bool known =
            std::any_of(described.begin(), described.end(),
                        [&name](const PortRecord& port) { return same_text(port.name, name); });
        if (!known) {
            // Appending to the list being searched also drops a name registered twice: the second
            // finds the first. Only the name is known for such a port.
            described.push_back(PortRecord{name, "", "", ""});
        }
    }
    // Sorting by number puts COM9 before COM10, which text order would reverse. Names without a
    // number count as 0 and come first, and the stable sort keeps equals in the order they were
    // added.
    std::stable_sort(described.begin(), described.end(),
                     [](const PortRecord& a, const PortRecord& b) {
                         return com_number(a.name) < com_number(b.name);
                     });
    return described;
}

}  // namespace brindle
