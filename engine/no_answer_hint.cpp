/*
 * Builds the message for a silent port, naming the port and the rate twice each so that the
 * operator can check both against the device.
 */
#include "engine/no_answer_hint.h"

namespace brindle {

std::string no_answer_hint(const std::string& port, LineRate rate) {
    const std::string baud = rate.text();
    return "No answer on " + port + " at " + baud + " baud: check that " + port +
           " is the device's port, that the cable is plugged in at both ends, that the device's "
           "bootloader uses " +
           baud + " baud, and that the device is powered and in reach";
}

}  // namespace brindle
