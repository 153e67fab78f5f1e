/*
 * Checks the firmware image before an operation sends it and returns the reason to refuse it, or
 * an empty string to go on.
 */
#include "cli/expected_image.h"

#include "engine/firmware_image.h"
#include "engine/image_digest.h"

namespace brindle::cli {

std::string image_refusal(const Options& options) {
    if (!sends_image(options.operation) || (options.expect_sha256.empty() && !options.station)) {
        return "";
    }
    const ImageRead read = read_image(options.firmware, {}, image_reading(options.raw));
    // An unreadable file is a refusal only with the station option; otherwise the empty result
    // means that no digest was compared.
    if (read.end != ImageRead::End::read) {
        return options.station ? "cannot use the firmware file: " + read.refusal : "";
    }
    if (options.expect_sha256.empty()) {
        return "";
    }
    const std::string digest = sha256_hex(read.bytes);
    return digest == options.expect_sha256
               ? ""
               : unexpected_image_text(options.firmware, digest, options.expect_sha256);
}

}  // namespace brindle::cli
