// How the operation on one port ended, as the summary of a run reports it.
#pragma once

#include <cstdint>
#include <string>

#include "cli/exit_codes.h"

namespace brindle::cli {

struct PortResult {
    std::string port;
    ExitCode code = ExitCode::OperationError;
    std::string message;      // the closing message: the reason of a failure
    double seconds = 0;       // from the start of the port's operation to its end
    std::uint64_t bytes = 0;  // image bytes the device acknowledged
    // The image read for the operation, whether or not it reached the device: its SHA-256 as
    // sha256sum prints it (empty when none was read) and its size.
    std::string sha256 = {};
    std::uint64_t image_bytes = 0;
};

}  // namespace brindle::cli
