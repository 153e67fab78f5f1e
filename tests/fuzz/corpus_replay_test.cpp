// The fuzzers' starting inputs, and every input that once broke a property, replayed through the
// same property checks as the harnesses, in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/device_frames_property.h"
#include "tests/fuzz/image_records_property.h"
#include "tests/fuzz/phase_machine_bench.h"
#include "tests/fuzz/reply_reader_property.h"
#include "tests/fuzz/telnet_reader_property.h"

namespace brindle::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The files of corpus/folder by name, with their bytes; at least a few, so that a lost folder
// fails instead of passing empty.
std::vector<std::pair<std::string, Bytes>> corpus(const std::string& folder) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(BRINDLE_FUZZ_CORPUS) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(files.begin(), files.end());
    EXPECT_GE(files.size(), 5U) << "corpus/" << folder << " is missing or nearly empty";
    return files;
}

TEST(ReplyCorpus, TheReaderFindsTheSameRepliesWhateverTheReads) {
    for (const auto& [name, bytes] : corpus("replies")) {
        EXPECT_EQ(check_reply_reader(bytes), "") << name;
    }
}

TEST(ReplyCorpus, EachPhaseSendsOnlyWhatItsAwaitedReplyCallsFor) {
    PhaseMachineBench bench;
    for (const auto& [name, bytes] : corpus("replies")) {
        EXPECT_EQ(bench.check(bytes), "") << name;
    }
}

TEST(FrameCorpus, TheDeviceAcceptsOnlyWholeFramesWithValidLengthAndCrc) {
    for (const auto& [name, bytes] : corpus("frames")) {
        EXPECT_EQ(check_device_frames(bytes), "") << name;
    }
}

TEST(ImageCorpus, RecordsReadBackAsTheyWereReadAndRawContentStaysAsItIs) {
    for (const auto& [name, bytes] : corpus("images")) {
        EXPECT_EQ(check_image_records(bytes), "") << name;
    }
}

TEST(TelnetCorpus, TheLinesBytesComeOutAsSentAndNoNegotiationAmongThem) {
    for (const auto& [name, bytes] : corpus("telnet")) {
        EXPECT_EQ(check_telnet_reader(bytes), "") << name;
    }
}

}  // namespace
}  // namespace brindle::fuzz
