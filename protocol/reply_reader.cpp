/*
 * Matches the stream byte by byte, with held_ carrying the progress from one feed to the next, so
 * a reply split between two reads is still found.
 */
#include "protocol/reply_reader.h"

#include "protocol/frames.h"

namespace brindle {

std::vector<int> ReplyReader::feed(std::span<const std::uint8_t> data) {
    std::vector<int> codes;
    for (const std::uint8_t byte : data) {
        if (held_ == 2) {
            const std::uint8_t reply[REPLY_SIZE] = {FRAMEHI, FRAMELO, byte};
            const int code = check_command(reply);
            if (code != 1) {
                codes.push_back(code);
                held_ = 0;
                continue;
            }
            // 55 66 55 may still be the start of the next reply.
        }
        if (held_ == 1 && byte == FRAMELO) {
            held_ = 2;
        } else {
            // A repeated 55 still counts as a start, so 55 55 66 matches.
            held_ = byte == FRAMEHI ? 1 : 0;
        }
    }
    return codes;
}

}  // namespace brindle
