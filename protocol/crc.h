#pragma once

#include <cstdint>
#include <span>

namespace brindle {

// CRC-16 with the MODBUS parameters (init 0xFFFF, reflected polynomial 0xA001, no final XOR).
// Frames carry it high byte first.
std::uint16_t calc_crc(std::span<const std::uint8_t> data);

}  // namespace brindle
