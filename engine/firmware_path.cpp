#include "engine/firmware_path.h"

#include "engine/file_bytes.h"

namespace brindle {

bool firmware_path_exists(OperatorInterface& display, const std::string& path) {
    const PathStatus status = examine_path(path);
    if (!status.readable() && !status.missing()) {
        display.log("Unable to check file " + path + ": " + status.reason(), "red");
    }
    return status.readable();
}

}  // namespace brindle
