#include <windows.h>

#include "port/port_hints.h"

namespace brindle {

std::string port_error_hint(int error_number) {
    switch (error_number) {
        // Windows refuses a port that another program has open with "Access is denied".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return " (another program holds the port)";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return " (no such port: Device Manager lists the ports there are)";
        case WSAECONNREFUSED:
            return " (no serial server listens there: check the address, the port and that the "
                   "server runs)";
        default:
            return "";
    }
}

}  // namespace brindle
