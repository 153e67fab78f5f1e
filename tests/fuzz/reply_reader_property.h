// The reply reader finds the same replies whatever the reads cut: the stream read whole, a byte
// at a time and in the input's own reads gives the replies that the stream plainly holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brindle::fuzz {

// What is wrong, or an empty text when the property holds for input (see reply_input.h).
std::string check_reply_reader(std::span<const std::uint8_t> input);

}  // namespace brindle::fuzz
