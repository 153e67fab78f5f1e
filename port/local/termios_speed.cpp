#include "port/local/termios_speed.h"

#include "protocol/line_rates.h"

namespace brindle {
namespace {

struct RateSpeed {
    int rate;
    speed_t speed;
};

// Every supported rate this system's termios has a code for. The codes are macros whose values
// differ between systems (on Linux they are no rates at all), hence a table rather than a cast;
// the fastest are missing on some systems.
constexpr RateSpeed kSpeeds[] = {
    {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

constexpr bool only_supported_rates() {
    for (const RateSpeed& entry : kSpeeds) {
        if (!is_supported_rate(entry.rate)) {
            return false;
        }
    }
    return true;
}
static_assert(only_supported_rates(), "a termios code for a rate the tool does not offer");

}  // namespace

std::optional<speed_t> termios_speed(LineRate rate) {
    for (const RateSpeed& entry : kSpeeds) {
        if (entry.rate == rate.baud()) {
            return entry.speed;
        }
    }
    return std::nullopt;
}

int rate_of_termios_speed(speed_t speed) {
    for (const RateSpeed& entry : kSpeeds) {
        if (entry.speed == speed) {
            return entry.rate;
        }
    }
    return 0;
}

}  // namespace brindle
