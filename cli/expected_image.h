// --expect-sha256: a production line flashes one release, and refuses any other image before a port
// is touched.
#pragma once

#include <string>

namespace brindle::cli {

// "Firmware file app.bin has SHA-256 9f86…, expected 2c26…" when the image read from firmware as
// an operation reads it is not the one expected (lower-case hex); "" when it is, or when the file
// cannot be read: the operation then refuses it in its own words.
std::string unexpected_image(const std::string& firmware, bool raw, const std::string& expected);

}  // namespace brindle::cli
