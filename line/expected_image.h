// The image checked before a run touches any port: a production line flashes one release
// (--expect-sha256), and a station, which waits for devices before any operation reads the file,
// starts only with an image it can send.
#pragma once

#include <string>

#include "line/run_words.h"

namespace brindle {

// Why the run refuses its image before any port, or "": "Firmware file app.bin has SHA-256 9f86…,
// expected 2c26…" for an image other than the one expected; for a station also "cannot use the
// firmware file: …" for a file that no operation could send. A single run leaves such a file to
// its operations, which refuse it in their own words. raw: the file's bytes are sent as they are.
std::string image_refusal(const RunWords& words, bool raw, bool station);

}  // namespace brindle
