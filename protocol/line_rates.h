// The line rates the bootloader can be talked to at: what the window and the command line offer,
// what the port layer opens at and what the simulated device recognises. Free of any system or
// toolkit, so that every one of them reads this one list.
#pragma once

#include <algorithm>
#include <iterator>

namespace brindle {

// Lowest first.
inline constexpr int SUPPORTED_RATES[] = {9600,   19200,  38400,  57600,
                                          115200, 230400, 460800, 921600};

// The rate a bootloader expects unless told otherwise.
inline constexpr int DEFAULT_RATE = 115200;

constexpr bool is_supported_rate(int rate) {
    return std::find(std::begin(SUPPORTED_RATES), std::end(SUPPORTED_RATES), rate) !=
           std::end(SUPPORTED_RATES);
}

static_assert(is_supported_rate(DEFAULT_RATE));

}  // namespace brindle
