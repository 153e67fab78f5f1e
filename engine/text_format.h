// Number formats shared by every front end; independent of the system's locale.
#pragma once

#include <cstdint>
#include <string>

namespace brindle {

// 123456 -> "123,456".
std::string with_thousands(std::uint64_t value);

// The image offset as the operator sees it: 256 -> "0x00000100".
std::string hex_offset(std::uint64_t offset);

// The package being sent of how many: (12, 40) -> "12/40".
std::string packages_text(int index, int count);

}  // namespace brindle
