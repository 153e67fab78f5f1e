/*
 * Resolves command-line selectors to the names that open ports. select_ports sends each selector
 * either to by_identity, which searches the listed ports and checks how many match, or to by_name,
 * which takes server addresses, list lines and paths; each name found is then compared with those
 * already chosen. The helpers throw a Refusal at the first fault, and the public functions turn it
 * into the selection's error text. identity_matches shares the parsing but leaves out the check of
 * the count.
 */
#include "line/port_selector.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "line/port_presence.h"
#include "port/common/serial_port.h"
#include "port/port_choice.h"
#include "port/port_factory.h"
#include "port/server/network_address.h"

namespace brindle {
namespace {

constexpr std::string_view kUsb = "usb:";
constexpr std::string_view kSerial = "serial:";

// Thrown and caught within this code: it carries a finished message from the helpers to
// identity_matches or select_ports, which store it as the error.
struct Refusal {
    std::string text;
};

// Empty parts are kept and there is always at least one: "0403:6001:" gives three parts, the last
// empty, which the count check then refuses.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(separator, from);
        // At the last part at is npos, and substr cuts the oversized length down to what is left.
        parts.emplace_back(text.substr(from, at - from));
        if (at == std::string_view::npos) {
            return parts;
        }
        from = at + 1;
    }
}

// At most four digits, so the value fits 16 bits. The whole text must be digits: "0403" and "403"
// both give 0x403, while "0x403" stops at the x and is refused.
std::optional<std::uint16_t> hex_id(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || text.size() > 4 || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Each candidate goes on a line of its own, in the form that by_name accepts back as a selector;
// none is the text for an empty list.
std::string candidates(const std::vector<const PortRecord*>& ports, const std::string& none) {
    if (ports.empty()) {
        return none;
    }
    std::string text;
    for (const PortRecord* port : ports) {
        text += "\n  " + port_list_line(*port);
    }
    return text;
}

// The pointers refer into listed, which must outlive them and stay unchanged.
std::vector<const PortRecord*> all_of(const std::vector<PortRecord>& listed) {
    std::vector<const PortRecord*> ports;
    for (const PortRecord& port : listed) {
        ports.push_back(&port);
    }
    return ports;
}

// What an identity selector matches among the listed ports, and how many it asks for.
struct IdentityMatch {
    std::vector<const PortRecord*> ports;
    std::size_t wanted = 1;  // how many ports the selector asks for
    bool every = false;      // every port it matches, at least one
    std::string name_one;    // how to name one port of several
};

// Throws only for a malformed selector. Finding no port, or another number than wanted, is left to
// the caller, since a station accepts any number. The ports point into listed.
IdentityMatch match_identity(const std::string& selector, const std::vector<PortRecord>& listed) {
    IdentityMatch match;
    if (selector.starts_with(kSerial)) {
        // The whole rest is the serial number, so one that contains a colon still works.
        const std::string serial = selector.substr(kSerial.size());
        if (serial.empty()) {
            throw Refusal{"selector '" + selector + "' names no serial number"};
        }
        for (const PortRecord& port : listed) {
            if (is_present(port.serial_number) && port.serial_number == serial) {
                match.ports.push_back(&port);
            }
        }
        match.name_one = "more than one adapter reports this serial number: choose by device path";
        return match;
    }
    const auto parts = split(std::string_view(selector).substr(kUsb.size()), ':');
    // The size is checked before parts[1] is read: "usb:0403" has a single part.
    const auto vendor = parts.size() >= 2 ? hex_id(parts[0]) : std::nullopt;
    const auto product = parts.size() >= 2 ? hex_id(parts[1]) : std::nullopt;
    // Two parts are complete and ask for one port; a third must prove itself below, and four or
    // more are refused.
    bool count_ok = parts.size() == 2;
    if (parts.size() == 3) {
        std::size_t count = 0;
        const std::string& text = parts[2];
        // For "all" this parse fails and leaves count alone, and the comparison after it decides.
        // "2" asks for two ports; "0", "2x" and an empty part are refused.
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (text == "all") {
            match.every = true;
            count_ok = true;
        } else if (!text.empty() && error == std::errc() && stop == text.data() + text.size() &&
                   count > 0) {
            match.wanted = count;
            count_ok = true;
        }
    }
    if (!vendor || !product || !count_ok) {
        throw Refusal{"selector '" + selector +
                      "' is not usb:VID:PID, usb:VID:PID:N or usb:VID:PID:all with "
                      "hexadecimal ids as --list-ports shows them"};
    }
    // Ids are compared as numbers, so the case of the digits and leading zeros in the selector do
    // not matter.
    for (const PortRecord& port : listed) {
        if (port.vendor_id == vendor && port.product_id == product) {
            match.ports.push_back(&port);
        }
    }
    // The hint repeats the ids as typed and fills in the number found: with three adapters
    // matching usb:0403:6001 it offers usb:0403:6001:3.
    const std::string id = "usb:" + parts[0] + ":" + parts[1];
    match.name_one = "name each by its serial:, or write " + id + ":" +
                     std::to_string(match.ports.size()) + " or " + id + ":all";
    return match;
}

// The ports an identity selector matches, checked against how many it asks for.
std::vector<std::string> by_identity(const std::string& selector,
                                     const std::vector<PortRecord>& listed) {
    const IdentityMatch match = match_identity(selector, listed);
    const std::vector<const PortRecord*>& matched = match.ports;
    // Tested before the count, so that ":all" is refused as well when nothing matches, and the
    // user sees the whole list instead of an empty set of candidates.
    if (matched.empty()) {
        throw Refusal{"no port matches " + selector + "; the ports:" +
                      candidates(all_of(listed), " none (brindle-flash --list-ports lists them)")};
    }
    // An exact count guards against both a missing and an extra device: usb:0403:6001:3 with two
    // adapters present is refused with "matches 2 ports, not 3".
    if (!match.every && matched.size() != match.wanted) {
        throw Refusal{
            selector + " matches " + std::to_string(matched.size()) +
            (matched.size() == 1 ? " port" : " ports") + ", not " +
            (match.wanted == 1 ? "one (" + match.name_one + ")" : std::to_string(match.wanted)) +
            "; the candidates:" + candidates(matched, "")};
    }
    std::vector<std::string> names;
    for (const PortRecord* port : matched) {
        names.push_back(port->name);
    }
    return names;
}

// A device path, a serial server's address (checked here, so that a mistyped one is bad usage,
// not a port that failed), or a choice text or list line of a listed port.
std::string by_name(const std::string& selector, const std::vector<PortRecord>& listed) {
    if (const PortKind& kind = port_kind(selector); !kind.is_device()) {
        try {
            // The check reports a bad address by throwing SerialError; it is turned into a Refusal
            // because select_ports catches nothing else.
            kind.check(selector);
        } catch (const SerialError& error) {
            throw Refusal{error.what()};
        }
        return selector;
    }
    // A line copied whole from the port list is accepted, with its identity or without.
    const auto port = std::find_if(listed.begin(), listed.end(), [&](const PortRecord& p) {
        return selector == port_choice_text(p) || selector == port_list_line(p);
    });
    // A name that is not listed is passed on as a path and not checked for existence here; opening
    // it will tell.
    return port != listed.end() ? port->name : port_name_of(selector);
}

// The same device under two names: a link, a by-id path, or a server's host named two ways.
bool same_port(const std::string& first, const std::string& second) {
    if (first == second) {
        return true;
    }
    // When only one of the two is a server address they cannot be the same port, and no file is
    // looked up for either.
    const auto first_server = sound_network_address(first);
    const auto second_server = sound_network_address(second);
    if (first_server || second_server) {
        return first_server && second_server && same_server(*first_server, *second_server);
    }
    return same_file(port_device_path(first), port_device_path(second));
}

}  // namespace

std::string port_list_line(const PortRecord& port) {
    const std::string identity = port_identity(port);
    return port_choice_text(port) + (identity.empty() ? "" : "  " + identity);
}

bool is_identity(const std::string& selector) {
    return selector.starts_with(kUsb) || selector.starts_with(kSerial);
}

// The wanted count is ignored: usb:0403:6001 gives both ports when two are listed, and no match is
// an empty selection without an error. A malformed selector throws before the loop starts, so
// ports stays empty beside the error.
PortSelection identity_matches(const std::string& selector, const std::vector<PortRecord>& listed) {
    PortSelection selection;
    try {
        for (const PortRecord* port : match_identity(selector, listed).ports) {
            selection.ports.push_back(port->name);
        }
    } catch (const Refusal& refusal) {
        selection.error = refusal.text;
    }
    return selection;
}

// A space marks a possible choice text or list line, which can only be resolved against the list.
// A path that happens to hold a space merely costs a listing.
bool needs_port_list(const std::vector<std::string>& selectors) {
    return std::any_of(selectors.begin(), selectors.end(), [](const std::string& selector) {
        return is_identity(selector) || selector.find(' ') != std::string::npos;
    });
}

// All or nothing: the first fault ends the selection, and no ports are returned beside an error.
PortSelection select_ports(const std::vector<std::string>& selectors,
                           const std::vector<PortRecord>& listed) {
    PortSelection selection;
    // Runs parallel to selection.ports: the selector at an index chose the port at that index,
    // which lets the message below name both.
    std::vector<std::string> chosen_by;
    try {
        for (const std::string& selector : selectors) {
            const std::vector<std::string> names = is_identity(selector)
                                                       ? by_identity(selector, listed)
                                                       : std::vector{by_name(selector, listed)};
            for (const std::string& name : names) {
                // The same device under two names (a link, a by-id path) is still one port.
                const auto earlier =
                    std::find_if(selection.ports.begin(), selection.ports.end(),
                                 [&](const std::string& other) { return same_port(other, name); });
                // Also catches overlapping selectors, such as a usb: selector and a serial: one
                // that both match the same adapter.
                if (earlier != selection.ports.end()) {
                    throw Refusal{
                        "port " + name + " is chosen twice: by " +
                        chosen_by[static_cast<std::size_t>(earlier - selection.ports.begin())] +
                        " and by " + selector +
                        (*earlier == name ? "" : ", two names of the same device")};
                }
                selection.ports.push_back(name);
                chosen_by.push_back(selector);
            }
        }
    } catch (const Refusal& refusal) {
        // Ports chosen before the fault are dropped, so a caller cannot start on part of them.
        selection.ports.clear();
        selection.error = refusal.text;
    }
    return selection;
}

}  // namespace brindle
