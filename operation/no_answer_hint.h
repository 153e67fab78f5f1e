// What the operator can check when no bootloader answers on a port.
#pragma once

#include <string>

#include "protocol/line_rates.h"

namespace brindle {

// "No answer on /dev/ttyS0 at 115200 baud: check ...", naming the port and the rate.
std::string no_answer_hint(const std::string& port, LineRate rate);

}  // namespace brindle
