/*
 * Checks that replies are found in a stream of bytes however the reads divide it. A reply is 0x55
 * 0x66 and a code from 0x32 to 0x36, and feed returns the codes completed by the bytes just given.
 * The reader keeps an unfinished start between calls, so one reader must see the bytes of a stream
 * in order, and clear drops that start.
 */
#include "protocol/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindle {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<int>;

// A stream and the codes expected from it, in the order in which they are completed.
struct StreamCase {
    const char* name;
    Bytes stream;
    Codes replies;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyStream : public testing::TestWithParam<StreamCase> {};

// Feeds the stream to a new reader in three parts and gathers the codes. It needs first_cut <=
// second_cut <= stream.size(); equal cuts make an empty part, which must change nothing.
Codes read_in_cuts(const Bytes& stream, std::size_t first_cut, std::size_t second_cut) {
    ReplyReader reader;
    Codes found;
    const std::span<const std::uint8_t> all(stream);
    for (const auto& part : {all.first(first_cut), all.subspan(first_cut, second_cut - first_cut),
                             all.subspan(second_cut)}) {
        const Codes codes = reader.feed(part);
        found.insert(found.end(), codes.begin(), codes.end());
    }
    return found;
}

// The same replies are expected from one read, from single bytes and from every division into
// three.
TEST_P(ReplyStream, FindsEveryReplyInOrderWhereverTheReadsCutTheStream) {
    const auto& [name, stream, replies] = GetParam();
    ReplyReader whole;
    EXPECT_EQ(whole.feed(stream), replies) << "read whole";

    ReplyReader bytewise;
    Codes one_at_a_time;
    for (const std::uint8_t byte : stream) {
        const Codes codes = bytewise.feed(std::span(&byte, 1));
        one_at_a_time.insert(one_at_a_time.end(), codes.begin(), codes.end());
    }
    EXPECT_EQ(one_at_a_time, replies) << "read a byte at a time";

    // Both ends are included, so empty first, middle and last parts occur: a stream of 3 bytes has
    // 10 pairs of cuts.
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); ++second) {
            ASSERT_EQ(read_in_cuts(stream, first, second), replies)
                << "cut after " << first << " and " << second;
        }
    }
}

// A byte that breaks a header may itself begin the next: in 0x55 0x55 0x66 0x32 the second 0x55
// counts as the start. After an unknown code the search begins anew, so a later 0x66 0x32 without
// its 0x55 is no reply.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReplyStream,
    testing::Values(
        StreamCase{"OneReply", {0x55, 0x66, 0x32}, {0x32}},
        StreamCase{"EveryCode",
                   {0x55, 0x66, 0x32, 0x55, 0x66, 0x33, 0x55, 0x66, 0x34, 0x55, 0x66, 0x35, 0x55,
                    0x66, 0x36},
                   {0x32, 0x33, 0x34, 0x35, 0x36}},
        StreamCase{"StrayBytesBefore", {0x00, 0x13, 0x55, 0x66, 0x32}, {0x32}},
        StreamCase{"ALone55Before", {0x55, 0x55, 0x66, 0x32}, {0x32}},
        StreamCase{"AHeaderWithoutCodeBefore", {0x55, 0x66, 0x55, 0x66, 0x33}, {0x33}},
        StreamCase{"TrailingBytesDoNotHideTheNext",
                   {0x55, 0x66, 0x33, 0x00, 0x55, 0x55, 0x66, 0x34, 0x55},
                   {0x33, 0x34}},
        StreamCase{
            "TrailingHeaderBytesAfterAReply", {0x55, 0x66, 0x33, 0x55, 0x66, 0x35}, {0x33, 0x35}},
        StreamCase{"UnknownCodesAreNoReply", {0x55, 0x66, 0x37, 0x55, 0x66, 0x31, 0x66, 0x32}, {}},
        StreamCase{"ABootRequestEchoIsNoReply", {0x10, 0x66, 0x66, 0x32}, {}},
        StreamCase{"NothingButNoise", {0x00, 0xFF, 0x66, 0x55}, {}}, StreamCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The code 0x35 completes a start from the read before. After clear the lone 0x32 finds no start
// to complete; without it, 0x55 0x66 0x32 would have been a reply.
TEST(ReplyReader, KeepsTheStartOfAReplyUntilItsRestArrivesAndClearForgetsIt) {
    ReplyReader reader;
    EXPECT_EQ(reader.feed(Bytes{0x00, 0x55, 0x66}), Codes{});
    EXPECT_EQ(reader.feed(Bytes{0x35}), Codes{0x35});

    EXPECT_EQ(reader.feed(Bytes{0x55, 0x66}), Codes{});
    reader.clear();
    EXPECT_EQ(reader.feed(Bytes{0x32}), Codes{});
}

}  // namespace
}  // namespace brindle
