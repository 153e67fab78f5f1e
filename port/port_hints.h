// What usually helps when the system refuses to open a port, for the operator's log line.
#pragma once

#include <string>

namespace brindle {

// " (another program holds the port)" and the like, for a SerialError's error_number; "" when
// there is nothing useful to add.
std::string port_error_hint(int error_number);

}  // namespace brindle
