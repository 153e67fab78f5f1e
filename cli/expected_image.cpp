#include "cli/expected_image.h"

#include "engine/firmware_image.h"
#include "engine/image_digest.h"

namespace brindle::cli {

std::string unexpected_image(const std::string& firmware, bool raw, const std::string& expected) {
    const ImageRead read = read_image(firmware, {}, image_reading(raw));
    if (read.end != ImageRead::End::read) {
        return "";
    }
    const std::string digest = sha256_hex(read.bytes);
    if (digest == expected) {
        return "";
    }
    return unexpected_image_text(firmware, digest, expected);
}

}  // namespace brindle::cli
