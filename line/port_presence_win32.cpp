/*
 * Looks COM ports up by the system's device names and matches wildcards against the listed port
 * names, since COM ports are no files in a directory to expand a pattern in.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/win32_text.h"
#include "line/port_presence.h"

namespace brindle {
namespace {

// Changes ASCII letters only, whatever the locale.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether name matches pattern, ignoring case as Windows does: * any run, ? one character,
// [...] one of a set.
bool matches(const char* pattern, const char* name) {
    // Pattern and name advance together. For a star the rest of the pattern is tried at each
    // remaining position, the name's end included, so "COM*" matches "COM" as well as "COM12".
    for (; *pattern != '\0'; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (matches(pattern + 1, rest)) {
                    return true;
                }
                if (*rest == '\0') {
                    return false;
                }
            }
        }
        if (*name == '\0') {
            return false;
        }
        if (*pattern == '[') {
            const char* close = std::strchr(pattern + 1, ']');
            if (close != nullptr) {
                if (std::find(pattern + 1, close, upper(*name)) == close &&
                    std::find(pattern + 1, close, *name) == close) {
                    return false;
                }
                // The loop's own step then moves past the bracket and past the one character it
                // matched. A bracket that is never closed falls through and is compared as a plain
                // character.
                pattern = close;
                continue;
            }
        }
        if (*pattern != '?' && upper(*pattern) != upper(*name)) {
            return false;
        }
    }
    // The name must be used up too: "COM1" does not match "COM12".
    return *name == '\0';
}

}  // namespace

std::optional<PortPresence> port_presence(const std::string& name) {
    // The device a COM name stands for, without opening it: a device in use is still there.
    wchar_t target[1024];
    if (::QueryDosDeviceW(widen(name).c_str(), target, 1024) == 0) {
        return std::nullopt;
    }
    // The answer may hold several strings, each ended by a null; the view stops at the first,
    // which is the current mapping.
    const std::string device = narrow(std::wstring_view(target));
    return PortPresence{device, name + "=" + device};
}

std::vector<std::string> names_matching(const std::string& pattern,
                                        const std::function<std::vector<PortRecord>()>& listed) {
    std::vector<std::string> names;
    for (const PortRecord& port : listed()) {
        if (matches(pattern.c_str(), port.name.c_str())) {
            names.push_back(port.name);
        }
    }
    // Sorted as text, so COM10 comes before COM9.
    std::sort(names.begin(), names.end());
    return names;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ignored;
    // The overload with an error code does not throw; a failed lookup gives false.
    return std::filesystem::equivalent(a, b, ignored);
}

}  // namespace brindle
