/*
 * Checks ReplyReader against the plain scan of the same stream. The input is decoded once, its
 * stream is read in three ways, and the codes from each are compared with the scan's, order
 * included. The first reading that differs is returned as text showing both lists in hex.
 */
#include "tests/fuzz/reply_reader_property.h"

#include <vector>

#include "protocol/frames.h"
#include "protocol/reply_reader.h"
#include "tests/fuzz/reply_input.h"

namespace brindle::fuzz {
namespace {

std::vector<int> read_in(const std::vector<std::span<const std::uint8_t>>& reads) {
    // One reader serves all the reads, so a reply split between two of them is found only if feed
    // carries its state over.
    ReplyReader reader;
    std::vector<int> codes;
    for (const auto read : reads) {
        const std::vector<int> found = reader.feed(read);
        codes.insert(codes.end(), found.begin(), found.end());
    }
    return codes;
}

std::string codes_text(const std::vector<int>& codes) {
    std::vector<std::uint8_t> bytes(codes.begin(), codes.end());
    return "[" + char_to_hex_str(bytes) + "]";
}

}  // namespace

std::string check_reply_reader(std::span<const std::uint8_t> input) {
    const ReplyInput decoded = decode_reply_input(input);
    const auto stream = decoded.stream;
    std::vector<std::span<const std::uint8_t>> bytewise;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        bytewise.push_back(stream.subspan(i, 1));
    }

    std::vector<int> expected;
    for (const PlainReply& reply : plain_replies(stream)) {
        expected.push_back(reply.code);
    }
    const struct {
        const char* how;
        std::vector<int> codes;
    } readings[] = {
        {"read whole", read_in({stream})},
        {"read a byte at a time", read_in(bytewise)},
        {"read in the input's cuts", read_in(decoded.reads)},
    };
    // An empty stream is checked too: it is one empty read when read whole and no reads in the
    // other two ways, and must give no codes.
    for (const auto& reading : readings) {
        if (reading.codes != expected) {
            return std::string("stream ") + reading.how + " gave replies " +
                   codes_text(reading.codes) + " instead of " + codes_text(expected);
        }
    }
    return {};
}

}  // namespace brindle::fuzz
