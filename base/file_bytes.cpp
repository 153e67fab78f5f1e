/*
 * Turns a path's status and a caller's read function into a FileRead, with no system call for
 * either. refusal_before_open() judges the status first; read_up_to() then pulls chunks through
 * read_some until it returns 0 or fails, a stop is requested, or the limit is passed. The small
 * makers at the top build the refusals, filling in the field that belongs to their End and leaving
 * bytes empty.
 */
#include "base/file_bytes.h"

#include <algorithm>
#include <filesystem>

#include "base/file_bytes_system.h"

namespace brindle {
namespace {

// Small enough that a stop is seen at once, large enough that a whole image takes few reads.
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

FileRead unreadable(int error) {
    FileRead read;
    read.end = FileRead::End::Unreadable;
    read.error = error;
    return read;
}

FileRead not_regular(FileKind kind) {
    FileRead read;
    read.end = FileRead::End::NotRegular;
    read.kind = kind;
    return read;
}

FileRead too_large(std::optional<std::uint64_t> claimed) {
    FileRead read;
    read.end = FileRead::End::TooLarge;
    read.claimed = claimed;
    return read;
}

std::optional<FileRead> refusal_before_open(const PathStatus& status, std::size_t limit) {
    if (!status.readable()) {
        return unreadable(status.error);
    }
    if (status.kind != FileKind::Regular) {
        return not_regular(status.kind);
    }
    // A size equal to limit passes: with a limit of 100, a claim of 100 is read and one of 101 is
    // refused.
    if (status.size > limit) {
        return too_large(status.size);
    }
    return std::nullopt;
}

const char* describe(FileKind kind) {
    switch (kind) {
        case FileKind::Regular:
            return "a regular file";
        case FileKind::Folder:
            return "a folder";
        case FileKind::Fifo:
            return "a FIFO";
        case FileKind::CharacterDevice:
            return "a character device";
        case FileKind::BlockDevice:
            return "a block device";
        case FileKind::Socket:
            return "a socket";
        case FileKind::Other:
            break;
    }
    return "an unknown kind of file";
}

std::string PathStatus::reason() const {
    return error_text(error);
}

FileRead read_up_to(std::size_t limit, std::uint64_t claimed, const std::stop_token& stop,
                    const ReadSome& read_some) {
    FileRead read;
    std::vector<std::uint8_t>& bytes = read.bytes;
    // The claim only sizes the first allocation; the min keeps a false one from reserving more
    // than limit + 1 bytes.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(claimed, limit)) + 1);
    for (;;) {
        if (stop.stop_requested()) {
            read.end = FileRead::End::Stopped;
            read.bytes.clear();
            return read;
        }
        const std::size_t have = bytes.size();
        // This must come before want is worked out: at limit + 1 bytes want would be 0, and the
        // empty read would pass for the end of the file.
        if (have > limit) {
            return too_large(std::nullopt);
        }
        // With a limit of 100,000 the first read asks for 65,536 bytes and, if that is filled, the
        // second for 34,465, one byte past the limit.
        const std::size_t want = std::min(kChunk, limit + 1 - have);
        if (bytes.capacity() < have + want) {
            // Grows as a vector would, but never past the one byte that proves the file too large.
            bytes.reserve(std::min(std::max(2 * bytes.capacity(), have + want), limit + 1));
        }
        bytes.resize(have + want);
        int error = 0;
        const std::ptrdiff_t got = read_some(bytes.data() + have, want, error);
        if (got < 0) {
            return unreadable(error);
        }
        // A read may bring less than was asked for. Cutting back to what came lets the next chunk
        // follow on directly, and at the end leaves just the file's own bytes.
        bytes.resize(have + static_cast<std::size_t>(got));
        if (got == 0) {
            return read;
        }
    }
}

std::string file_name_of(const std::string& path) {
#ifdef _WIN32
    // Paths are UTF-8 here; a narrow path on Windows is read in the ANSI code page instead.
    const std::u8string name =
        std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
    return std::string(name.begin(), name.end());
#else
    return std::filesystem::path(path).filename().string();
#endif
}

}  // namespace brindle
