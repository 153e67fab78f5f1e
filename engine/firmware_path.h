// Start's look at the firmware path, which the operator may have typed by hand.
#pragma once

#include <string>

#include "engine/operation_report.h"

namespace brindle {

// Whether anything exists at path. A path whose status cannot be read (a symbolic link loop, a
// name too long, a folder that may not be entered) counts as missing, and the log says why.
bool firmware_path_exists(OperationReport& report, const std::string& path);

}  // namespace brindle
