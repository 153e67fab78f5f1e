// The SHA-256 of the image as sent, so that a log can say which image a device received. Computed
// by the system's own cryptography (libcrypto on Linux, CNG on Windows), not by code of ours.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brindle {

// 64 lower-case hex digits, as sha256sum prints them; throws std::runtime_error with the system's
// reason should the system fail to compute it.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace brindle
