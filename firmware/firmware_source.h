// Where a flash's image comes from: the file, how it is read, and the image it must be.
#pragma once

#include <string>

#include "firmware/image_format.h"

namespace brindle {

// The firmware file a flash sends, and how its content becomes the image.
struct FirmwareSource {
    std::string path;
    ImageReading reading = ImageReading::by_content;
    // The image's SHA-256 as sha256sum prints it, checked each time the file is read: a file
    // replaced while a station waits for its next device is refused. Empty: any image.
    std::string expected_sha256 = {};
};

}  // namespace brindle
