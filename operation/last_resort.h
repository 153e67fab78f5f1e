// The last line of defence around a control's handler, a timer's work and a thread: an exception
// that leaves them ends the program. One that gets this far is shown in the log as "Error: {what}"
// as an error with the status "Error", the operation ends as a device or line error, and the
// controls come back, so that the operator can go on.
#pragma once

#include <exception>
#include <utility>

#include "operation/events.h"

namespace brindle {

void report_escaped(Display& display, const char* what) noexcept;

template <typename Work>
void last_resort(Display& display, Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& error) {
        report_escaped(display, error.what());
    } catch (...) {
        report_escaped(display, "an exception of unknown type");
    }
}

}  // namespace brindle
