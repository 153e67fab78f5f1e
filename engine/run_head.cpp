/*
 * Builds the one-line heading of a run from its time, operation, rate and ports.
 */
#include "engine/run_head.h"

#include "engine/text_format.h"

namespace brindle {

std::string run_head(const std::string& program, std::chrono::system_clock::time_point when,
                     OperationKind operation, const std::string& firmware, const std::string& rate,
                     const std::vector<std::string>& ports) {
    // A factory reset leaves the firmware name out. Ports "COM3" and "COM4" end the line with
    // "baud on COM3 COM4"; with no ports it stops at "baud".
    std::string head =
        program + ", " + date_and_time(when) + ": " +
        (operation == OperationKind::factory_reset ? "factory reset" : "flash " + firmware) +
        " at " + rate + " baud";
    if (!ports.empty()) {
        head += " on";
        for (const std::string& port : ports) {
            head += " " + port;
        }
    }
    return head;
}

}  // namespace brindle
