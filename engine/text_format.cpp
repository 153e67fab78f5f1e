#include "engine/text_format.h"

#include <cstdio>

namespace brindle {

std::string with_thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (auto at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

std::string hex_offset(std::uint64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(offset));
    return text;
}

std::string packages_text(int index, int count) {
    return std::to_string(index) + "/" + std::to_string(count);
}

}  // namespace brindle
