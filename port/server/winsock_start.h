// Winsock, started once for the program before its first use.
#pragma once

namespace brindle {

// Raises SerialError with the system's reason when Winsock cannot start.
void start_winsock();

}  // namespace brindle
