/*
 * Turns a path's status into yes or no: a missing path gives a silent no, any other failure is
 * logged too.
 */
#include "engine/firmware_path.h"

#include "engine/file_bytes.h"

namespace brindle {

bool firmware_path_exists(OperationReport& report, const std::string& path) {
    const PathStatus status = examine_path(path);
    if (!status.readable() && !status.missing()) {
        report.log("Unable to check file " + path + ": " + status.reason(), Tone::error);
    }
    return status.readable();
}

}  // namespace brindle
