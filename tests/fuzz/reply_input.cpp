/*
 * Converts between a fuzzer's flat bytes and their parts. Decoding takes setup, cut table and
 * stream in turn and slices the stream into reads; encoding writes the parts back in that order. A
 * separate scan lists a stream's replies without any reader state. The decoded spans point into
 * the caller's data, which must outlive them.
 */
#include "tests/fuzz/reply_input.h"

#include <algorithm>

#include "protocol/constants.h"

namespace brindle::fuzz {

ReplyInput decode_reply_input(std::span<const std::uint8_t> data) {
    ReplyInput input;
    if (data.empty()) {
        return input;
    }
    input.setup = data[0];
    // A count beyond the input is clipped: data[1] = 200 with five bytes after it makes those five
    // the cuts and leaves the stream empty.
    const std::size_t count = data.size() > 1 ? std::min<std::size_t>(data[1], data.size() - 2) : 0;
    const auto cuts = data.subspan(std::min<std::size_t>(2, data.size()), count);
    input.stream = data.subspan(std::min<std::size_t>(2, data.size()) + count);

    std::size_t at = 0;
    for (std::size_t i = 0; at < input.stream.size(); ++i) {
        // Cuts {3, 0} split a stream of 5 into reads of 3 and 2. Since 0 takes the rest, at grows
        // each round and the loop ends.
        const std::size_t cut = cuts.empty() ? 0 : cuts[i % cuts.size()];
        const std::size_t length =
            cut == 0 ? input.stream.size() - at : std::min(cut, input.stream.size() - at);
        input.reads.push_back(input.stream.subspan(at, length));
        at += length;
    }
    return input;
}

std::vector<PlainReply> plain_replies(std::span<const std::uint8_t> stream) {
    std::vector<PlainReply> replies;
    // Adding on the left keeps a stream shorter than REPLY_SIZE from wrapping an unsigned
    // difference.
    for (std::size_t i = 0; i + REPLY_SIZE <= stream.size(); ++i) {
        if (stream[i] == FRAMEHI && stream[i + 1] == FRAMELO && stream[i + 2] >= ACK_ENTERBOOT &&
            stream[i + 2] <= ACK_FACTORYRESET) {
            replies.push_back({stream[i + 2], i + REPLY_SIZE});
        }
    }
    return replies;
}

std::vector<std::uint8_t> encode_reply_input(std::uint8_t setup,
                                             const std::vector<std::uint8_t>& cuts,
                                             std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> data;
    data.reserve(2 + cuts.size() + stream.size());
    data.push_back(setup);
    data.push_back(static_cast<std::uint8_t>(cuts.size()));
    data.insert(data.end(), cuts.begin(), cuts.end());
    data.insert(data.end(), stream.begin(), stream.end());
    return data;
}

}  // namespace brindle::fuzz
