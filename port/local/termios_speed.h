// The supported line rates as termios speed codes, for the port layer that sets them and for the
// simulated device that reads them back off its pseudo-terminal. POSIX only.
#pragma once

#include <termios.h>

#include <optional>

#include "protocol/line_rates.h"

namespace brindle {

// The speed code of rate; none for one this system's termios lacks.
std::optional<speed_t> termios_speed(LineRate rate);

// The supported rate a speed code stands for; 0 for any other code.
int rate_of_termios_speed(speed_t speed);

}  // namespace brindle
