// Reading the operator's port and rate choices.
#pragma once

#include <string>

namespace brindle {

// The port name is the choice text before its first " - " (all of it when there is none).
std::string port_name_of(const std::string& choice);

// The rate choice as a whole number, or 0 when it is not one.
int parse_rate(const std::string& choice);

}  // namespace brindle
