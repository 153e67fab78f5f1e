// What the line and the device need of one flash, from the first boot request to the
// acknowledgement of EXIT_BOOT: the frames and replies on the wire at 10 bits a byte, the
// bootloader's second after answering the boot request, and the pause after each package. The
// floor the benchmarks set their figures beside.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "operation/timing.h"
#include "protocol/constants.h"

namespace brindle::bench {

inline constexpr double kPauseSeconds = 0.005;  // brindle-flash's default --package-pause

inline double seconds(std::chrono::duration<double> duration) {
    return duration.count();
}

inline double on_wire(std::size_t bytes, double rate) {
    return static_cast<double>(bytes) * 10.0 / rate;
}

inline double device_floor(std::size_t size, double rate) {
    const Timing timing;
    double floor = on_wire(BOOT_REQUEST_SIZE + REPLY_SIZE, rate) + seconds(timing.after_enter_boot);
    const std::size_t packages = (size + PACKAGE_FRAME - 1) / PACKAGE_FRAME;
    for (std::size_t index = 1; index <= packages; ++index) {
        const std::size_t data =
            std::min<std::size_t>(PACKAGE_FRAME, size - (index - 1) * PACKAGE_FRAME);
        const double pause = index == 1 ? seconds(timing.after_first_package) : kPauseSeconds;
        floor += std::max(pause, on_wire(PACKAGE_HEAD_SIZE + data + CRC_SIZE + REPLY_SIZE, rate));
    }
    // START_UPDATE and EXIT_BOOT with their replies.
    return floor + 2 * on_wire(COMMAND_FRAME_SIZE + REPLY_SIZE, rate);
}

}  // namespace brindle::bench
