// The simulated device's frame parser, fed any bytes as the device feeds it: it never reads
// outside what it was given, every frame it accepts has a valid length and checksum, and it
// finds the same frames whether the bytes come whole, a byte at a time or in uneven reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brindle::fuzz {

// What is wrong, or an empty text when the property holds for the stream.
std::string check_device_frames(std::span<const std::uint8_t> stream);

}  // namespace brindle::fuzz
