// The input of the reply harnesses: the bytes a device sent and the reads that cut them. Any
// bytes at all are a valid input; a stream recorded from the line with its reads is one too.
//
//   byte 0          setup: the operation and image the phase machine runs (the reader ignores it)
//   byte 1          n, the number of cut lengths
//   bytes 2..n+1    cut lengths: each read takes that many bytes of the stream, 0 all the rest;
//                   the table repeats until the stream is used up
//   the rest        the stream
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brindle::fuzz {

struct ReplyInput {
    std::uint8_t setup = 0;
    std::span<const std::uint8_t> stream;
    std::vector<std::span<const std::uint8_t>> reads;  // the stream cut as the table says
};

ReplyInput decode_reply_input(std::span<const std::uint8_t> data);

// A reply as the stream plainly holds it: 55 66 and a reply code, wherever they stand.
struct PlainReply {
    int code;
    std::size_t end;  // offset in the stream just past the reply code
};

// Every reply in stream, left to right. Two cannot overlap: no reply code is 55, and 66 is not 55.
std::vector<PlainReply> plain_replies(std::span<const std::uint8_t> stream);

// The inverse: the input that cuts stream into reads of the given lengths.
std::vector<std::uint8_t> encode_reply_input(std::uint8_t setup,
                                             const std::vector<std::uint8_t>& cuts,
                                             std::span<const std::uint8_t> stream);

}  // namespace brindle::fuzz
