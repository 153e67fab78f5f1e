// What the window says about a firmware file once it is chosen, typed or dropped: the file info
// line, and a log line when there is something to warn about. The file is looked up without
// opening it, and only a regular file has its first bytes read, to tell what it holds.
#pragma once

#include <QString>
#include <string>

#include "operation/events.h"

namespace brindle {

struct FirmwareFileInfo {
    // "firmware.bin (1,000 bytes)", "app.hex (2,800 bytes, Intel HEX)", or "Error reading file
    // info".
    QString info_line;
    QString log_line;         // empty when there is nothing to say
    Tone tone = Tone::plain;  // of log_line: a warning or an error
};

FirmwareFileInfo examine_firmware_file(const std::string& path);

}  // namespace brindle
