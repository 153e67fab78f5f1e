#include "protocol/crc.h"

#include <array>

namespace brindle {
namespace {

// One table lookup per byte instead of eight shifts: every package byte passes through here.
constexpr std::array<std::uint16_t, 256> make_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t reg = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 1U) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001U)
                             : static_cast<std::uint16_t>(reg >> 1);
        }
        table[i] = reg;
    }
    return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint16_t calc_crc(std::span<const std::uint8_t> data) {
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t byte : data) {
        reg = static_cast<std::uint16_t>((reg >> 8) ^ kTable[(reg ^ byte) & 0xFFU]);
    }
    return reg;
}

}  // namespace brindle
