// Whether a port is there now, and which device it is: what a station compares from one look to
// the next. On POSIX systems a port is a character device, reached by its path or by a link to it
// (/dev/serial/by-id/...); on Windows a COM port the system has defined.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/port_choice.h"

namespace brindle {

struct PortPresence {
    std::string device;  // the device behind the name: two names of one device share it
    // Changes when another device is behind the name, or when the name is made anew on a file
    // system that numbers each new file afresh (/dev does): a device plugged in again, even
    // between two looks.
    std::string instance;
};

// The presence of the port name opens, or nothing when it is absent or no serial device.
std::optional<PortPresence> port_presence(const std::string& name);

// True when both paths name the same file or device, through links or not; false when either
// cannot be looked up.
bool same_file(const std::string& a, const std::string& b);

// Whether text holds a wildcard: *, ? or [.
inline bool has_wildcards(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

// The names that pattern matches now, sorted: on POSIX systems the paths, as a shell expands them;
// on Windows the names of the listed ports (listed is called only there).
std::vector<std::string> names_matching(const std::string& pattern,
                                        const std::function<std::vector<PortRecord>()>& listed);

}  // namespace brindle
