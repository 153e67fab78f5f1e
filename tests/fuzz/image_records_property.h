// The firmware file's reading by content, fed any bytes as a file's content: it reads only what it
// was given, raw content comes back as it is, an image read from records fits the limit and the
// address space and reads back the same when written out as Intel HEX again, and a refused
// record names a line the content has.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brindle::fuzz {

// What is wrong, or an empty text when the property holds for the content.
std::string check_image_records(std::span<const std::uint8_t> content);

}  // namespace brindle::fuzz
