/*
 * Checks a run's firmware image against the SHA-256 asked for, giving "" when there is nothing to
 * refuse.
 */
#include "line/expected_image.h"

#include "firmware/firmware_image.h"
#include "firmware/image_digest.h"

namespace brindle {

std::string image_refusal(const RunWords& words, bool raw, bool station) {
    if (!sends_image(words.operation) || (words.expect_sha256.empty() && !station)) {
        return "";
    }
    const ImageRead read = read_image(words.firmware, {}, image_reading(raw));
    // Without station, a file that cannot be read gives "" too, its hash unchecked.
    if (read.end != ImageRead::End::read) {
        return station ? "cannot use the firmware file: " + read.refusal : "";
    }
    if (words.expect_sha256.empty()) {
        return "";
    }
    // Compared as text, so the expected hash must be in sha256_hex()'s letter case.
    const std::string digest = sha256_hex(read.bytes);
    return digest == words.expect_sha256
               ? ""
               : unexpected_image_text(words.firmware, digest, words.expect_sha256);
}

}  // namespace brindle
