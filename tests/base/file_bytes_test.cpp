// What a path names, and the bounded read of the firmware file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/file_bytes.h"
#include "testing/engine_parts.h"
#include "testing/recording_front_end.h"
#include "tests/support/odd_paths.h"

namespace brindle {
namespace {

using testing::OddPaths;
using End = FileRead::End;

// The limit is inclusive: a file of exactly this size is still read.
constexpr std::size_t kLimit = 16'776'960;

// The path is a pointer to a member because the table is built before any OddPaths exists; each
// test makes its own and looks the path up in it. Of error and kind, only the one that belongs to
// end is checked.
struct PathCase {
    const char* name;
    const std::string OddPaths::*path;
    End end;
    int error;      // Unreadable
    FileKind kind;  // NotRegular
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}

class OddPathRead : public ::testing::TestWithParam<PathCase> {};

// A FIFO without a writer, or /dev/zero, would hold the test here if it were opened or read.
TEST_P(OddPathRead, IsRefusedWithoutReadingAndSaysWhy) {
    const PathCase& c = GetParam();
    const OddPaths paths;
    const std::string& path = paths.*c.path;
    // The folder that may not be entered needs a user without privileges.
    std::optional<testing::FilesAsNobody> unprivileged;
    // Only the EACCES case changes user, since root may enter any folder and would see no error.
    // Being declared after paths, the object is destroyed before them.
    if (c.error == EACCES) {
        unprivileged.emplace();
    }
    if (unprivileged && !unprivileged->in_effect()) {
        GTEST_SKIP() << "runs as root and the system refuses to take on another user";
    }
    const FileRead read = read_bounded_file(path, kLimit);
    // The same path goes through both functions, so that the bounded read and the plain
    // examination must agree on the error or the kind.
    const PathStatus status = examine_path(path);
    EXPECT_EQ(read.end, c.end);
    EXPECT_TRUE(read.bytes.empty());
    if (c.end == End::Unreadable) {
        EXPECT_EQ(read.error, c.error) << std::strerror(read.error);
        EXPECT_EQ(status.error, c.error);
        EXPECT_FALSE(status.missing());
        EXPECT_EQ(status.reason(), std::strerror(c.error));
    } else if (c.end == End::NotRegular) {
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_TRUE(status.readable());
        EXPECT_EQ(status.kind, c.kind);
    }
}

// The last argument turns each case's name into the test's name, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, OddPathRead,
    ::testing::Values(
        PathCase{"SymbolicLinkLoop", &OddPaths::loop, End::Unreadable, ELOOP, {}},
        PathCase{"NameTooLong", &OddPaths::too_long, End::Unreadable, ENAMETOOLONG, {}},
        PathCase{"FolderNotToBeEntered", &OddPaths::locked, End::Unreadable, EACCES, {}},
        PathCase{"Folder", &OddPaths::folder, End::NotRegular, 0, FileKind::Folder},
        PathCase{"Fifo", &OddPaths::fifo, End::NotRegular, 0, FileKind::Fifo},
        PathCase{"DevZero", &OddPaths::device, End::NotRegular, 0, FileKind::CharacterDevice}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileRead, ASocketIsNoFirmwareFile) {
    const OddPaths paths;
    const std::string path = paths.folder + "/socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes size() + 1 bytes: the terminating zero must fit
    // in sun_path too.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    // bind() has created the socket's entry in the folder, so the path exists and can be examined
    // like any other.
    const FileRead read = read_bounded_file(path, kLimit);
    ::close(fd);
    EXPECT_EQ(read.end, End::NotRegular);
    EXPECT_EQ(read.kind, FileKind::Socket);
    EXPECT_STREQ(describe(read.kind), "a socket");
}

TEST(FileRead, AMissingFileIsMissingNotUnchecked) {
    const OddPaths paths;
    for (const std::string& path : {paths.folder + "/missing.bin", paths.empty + "/app.bin"}) {
        const PathStatus status = examine_path(path);
        EXPECT_FALSE(status.readable()) << path;
        EXPECT_TRUE(status.missing()) << path << ": " << status.reason();
    }
}

TEST(FileRead, AFileClaimingMoreThanTheLimitIsRefusedWithItsClaim) {
    const OddPaths paths;
    const FileRead read = read_bounded_file(paths.huge, kLimit);
    EXPECT_EQ(read.end, End::TooLarge);
    EXPECT_EQ(read.claimed, testing::kOneByteTooLarge);
    EXPECT_TRUE(read.bytes.empty());
}

// Covers both sides of the limit: 200,000 bytes pass under a limit of 200,000, while under 199,999
// the same file is refused and its size reported.
TEST(FileRead, TakesAFileOfExactlyTheLimitWhole) {
    testing::TempFolder folder;
    std::vector<std::uint8_t> bytes(200'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Varies from one 256-byte stretch to the next, so that a chunk lost, repeated or
        // misplaced changes the comparison: index 0 gives 0, index 256 gives 3328 + 1, which is 1
        // in a byte.
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
    }
    const FileRead read = read_bounded_file(folder.write("app.bin", bytes), bytes.size());
    EXPECT_EQ(read.end, End::Read);
    EXPECT_EQ(read.bytes, bytes);

    const FileRead over = read_bounded_file(folder.path_of("app.bin"), bytes.size() - 1);
    EXPECT_EQ(over.end, End::TooLarge);
    EXPECT_EQ(over.claimed, bytes.size());
}

// Bytes this process has taken through read() so far, as the system counts them, and the length of
// the report read to learn it (which the count includes from then on).
std::pair<std::uint64_t, std::uint64_t> bytes_read_so_far() {
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    const auto at = text.find("rchar: ");
    // Skips the 7 characters of "rchar: "; stoull stops at the end of the number. Without the
    // field the count is 0, which the caller's assertion catches.
    return {at == std::string::npos ? 0 : std::stoull(text.substr(at + 7)), text.size()};
}

// The files of /proc claim 0 bytes and hold more: the read believes only what it gets, and stops
// at the byte that proves the file too large.
TEST(FileRead, AFileHoldingMoreThanItClaimsIsReadToTheLimitAndOneByteOnly) {
    // The test rests on these two facts: a regular file, so it is not refused by kind, whose size
    // of 0 cannot trip the limit.
    ASSERT_EQ(examine_path("/proc/self/maps").size, 0U);
    ASSERT_EQ(examine_path("/proc/self/maps").kind, FileKind::Regular);
    // Nothing else may read between the two reports, or the difference below would include it.
    const auto [before, report_length] = bytes_read_so_far();
    ASSERT_GT(before, 0U) << "the system does not count the bytes read";
    const FileRead read = read_bounded_file("/proc/self/maps", 64);
    const std::uint64_t after = bytes_read_so_far().first;
    EXPECT_EQ(read.end, End::TooLarge);
    // No claim is given, since the refusal came from the bytes received and not from the size the
    // file stated.
    EXPECT_FALSE(read.claimed);
    // The first report's own length is counted only after it was produced, so it is taken off.
    // With 10,000 before and a report of 100 bytes, the second report must show 10,165: the 64
    // allowed and the one that proves more.
    EXPECT_EQ(after - before - report_length, 65U);

    // The same file under a roomy limit ends normally with more than 64 bytes, so the refusal
    // above was due to the limit alone.
    const FileRead whole = read_bounded_file("/proc/self/maps", kLimit);
    EXPECT_EQ(whole.end, End::Read);
    EXPECT_GT(whole.bytes.size(), 64U);
}

TEST(FileRead, AStopEndsTheReadWithNothingKept) {
    testing::TempFolder folder;
    const std::string path = folder.write("app.bin", std::vector<std::uint8_t>(300'000, 0x5A));
    std::stop_source stop;
    // The stop comes before the read starts, so the outcome does not depend on timing. The file is
    // well within the limit and would otherwise be read whole.
    stop.request_stop();
    const FileRead read = read_bounded_file(path, kLimit, stop.get_token());
    EXPECT_EQ(read.end, End::Stopped);
    EXPECT_TRUE(read.bytes.empty());
}

TEST(FileRead, AStoppedOperationLoadsNothingAndSaysNothing) {
    testing::TempFolder folder;
    const std::string path = folder.write("app.bin", std::vector<std::uint8_t>(1000, 0x5A));
    testing::RecordingFrontEnd front;
    testing::EngineParts engine{front, front};
    std::stop_source stop;
    stop.request_stop();
    // The file exists and is readable, so only the stop can make the load fail; no event and no
    // packet count may be left behind.
    EXPECT_FALSE(engine.load_image(path, stop.get_token()));
    EXPECT_TRUE(front.events().empty());
    EXPECT_EQ(engine.image.full_packet_ui, 0);

    // Nor does a refusal show once the operation has been stopped.
    EXPECT_FALSE(engine.load_image(folder.path_of("missing.bin"), stop.get_token()));
    EXPECT_TRUE(front.events().empty());
}

TEST(FileRead, AnUnreadableFileGivesTheSystemsError) {
    // Opens, but every read fails, even for root.
    const FileRead read = read_bounded_file("/proc/self/mem", kLimit);
    EXPECT_EQ(read.end, End::Unreadable);
    EXPECT_EQ(read.error, EIO);
}

}  // namespace
}  // namespace brindle
