// Finds the bootloader's replies in the byte stream read from the port, whatever the reads cut.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/constants.h"

namespace brindle {

// A reply is 55 66 followed by a reply code (check_command). Bytes before a header are skipped,
// bytes after a reply code are not read, and a reply cut by the end of a read is kept until the
// rest arrives; at most two bytes are ever kept.
class ReplyReader {
  public:
    // The reply codes completed by data, in the order they appear on the line.
    std::vector<int> feed(std::span<const std::uint8_t> data);

    // Forgets a reply whose start has been read, as when a new operation begins.
    void clear() { held_ = 0; }

  private:
    // 0: nothing held; 1: a 55 was the last byte; 2: 55 66 were the last bytes.
    int held_ = 0;
};

}  // namespace brindle
