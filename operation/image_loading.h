// The operation's first step of a flash: the firmware file read into the image it sends.
#pragma once

#include <stop_token>

#include "firmware/firmware_image.h"
#include "firmware/firmware_source.h"
#include "operation/operation_report.h"

namespace brindle {

// Loads the firmware's image to send into image and reports it, or reports why it cannot be sent;
// a stop ends the read and reports nothing. True when loaded.
bool load_image(FirmwareImage& image, const FirmwareSource& firmware, std::stop_token stop,
                OperationReport& report);

}  // namespace brindle
