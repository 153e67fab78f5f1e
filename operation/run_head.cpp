/*
 * Picks the words for the operation first, then joins them with the program, time and rate, and
 * adds the ports last.
 */
#include "operation/run_head.h"

#include "base/text_format.h"

namespace brindle {

std::string run_head(const std::string& program, std::chrono::system_clock::time_point when,
                     OperationKind operation, const std::string& firmware, LineRate rate,
                     const std::vector<std::string>& ports) {
    std::string doing;
    switch (operation) {
        case OperationKind::flash:
            doing = "flash " + firmware;
            break;
        // The firmware argument goes unused here, so a path passed along with a factory reset does
        // not show.
        case OperationKind::factory_reset:
            doing = "factory reset";
            break;
    }
    std::string head =
        program + ", " + date_and_time(when) + ": " + doing + " at " + rate.text() + " baud";
    if (!ports.empty()) {
        head += " on";
        // Each port brings its own leading space, so no separator is left over after the last.
        for (const std::string& port : ports) {
            head += " " + port;
        }
    }
    return head;
}

}  // namespace brindle
