// A log line as the window shows it, on standard error and in the log file alike.
#pragma once

#include <string>

namespace brindle::cli {

// "[12:34:56] message".
inline std::string log_line(const std::string& time_of_day, const std::string& message) {
    return "[" + time_of_day + "] " + message;
}

}  // namespace brindle::cli
