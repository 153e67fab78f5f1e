// The one error every kind of port raises: its text names the port and keeps the system's own
// words.
#pragma once

#include <stdexcept>
#include <string>

namespace brindle {

class SerialError : public std::runtime_error {
  public:
    // error_number is the system's code where the system refused (errno; on Windows the code of
    // GetLastError), 0 otherwise.
    SerialError(const std::string& text, int error_number)
        : std::runtime_error(text), error_number_(error_number) {}
    int error_number() const { return error_number_; }

  private:
    int error_number_;
};

}  // namespace brindle
