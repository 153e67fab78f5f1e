/*
 * Takes the operator's choice texts apart into the port name and rate that a port is opened with.
 */
#include "engine/port_choice.h"

#include <charconv>

namespace brindle {

std::string port_name_of(const std::string& choice) {
    return choice.substr(0, choice.find(" - "));
}

int parse_rate(const std::string& choice) {
    int rate = 0;
    const char* end = choice.data() + choice.size();
    const auto [stop, error] = std::from_chars(choice.data(), end, rate);
    // The whole text must be the number, so "9600 baud" gives 0, not 9600.
    return (error == std::errc() && stop == end && rate > 0) ? rate : 0;
}

}  // namespace brindle
