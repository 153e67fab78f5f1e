/*
 * Compares the start of a port name with a scheme, letter by letter; an empty scheme matches every
 * name.
 */
#include "port/common/port_kind.h"

#include <algorithm>
#include <cctype>

namespace brindle {

bool has_scheme(std::string_view name, std::string_view scheme) {
    // Checked first, since std::equal reads scheme.size() characters of name.
    return name.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), name.begin(), [](char a, char b) {
               // std::tolower is undefined for negative char values.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace brindle
