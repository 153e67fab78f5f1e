/*
 * Maps an errno value to a hint that starts with a space, so that it can be appended straight to
 * an error message; other codes give "".
 */
#include <cerrno>

#include "port/port_hints.h"

namespace brindle {

std::string port_error_hint(int error_number) {
    switch (error_number) {
        case EACCES:
            return " (the port belongs to a group you are not in, usually dialout: add your user "
                   "to it, then log in again)";
        case EBUSY:
            return " (another program holds the port)";
        case ECONNREFUSED:
            return " (no serial server listens there: check the address, the port and that the "
                   "server runs)";
        default:
            return "";
    }
}

}  // namespace brindle
