// The record of one full data package, field by field in line order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "protocol/constants.h"

namespace brindle {

struct BrFlashPackage {
    std::array<std::uint8_t, 2> header{};
    std::array<std::uint8_t, 1> command{};
    std::array<std::uint8_t, 2> packet_index{};
    std::array<std::uint8_t, 2> data_length{};
    std::array<std::uint8_t, PACKAGE_FRAME> data{};
    std::array<std::uint8_t, 2> crc16{};

    // The fields concatenated in order: what goes on the line.
    std::vector<std::uint8_t> bytes() const;
};

}  // namespace brindle
