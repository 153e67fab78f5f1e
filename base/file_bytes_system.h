// What the system-specific halves of the firmware file's reading share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "base/file_bytes.h"

namespace brindle {

FileRead unreadable(int error);
FileRead not_regular(FileKind kind);
FileRead too_large(std::optional<std::uint64_t> claimed);

// What a path's status alone refuses before it is opened: an unreadable status, anything but a
// regular file, a file claiming more than limit.
std::optional<FileRead> refusal_before_open(const PathStatus& status, std::size_t limit);

// Reads through read_some (bytes read, 0 at the end, or -1 with error set) in chunks, never more
// than limit + 1 bytes whatever the file claimed; a stop ends the read between two chunks.
using ReadSome = std::function<std::ptrdiff_t(std::uint8_t* into, std::size_t want, int& error)>;
FileRead read_up_to(std::size_t limit, std::uint64_t claimed, const std::stop_token& stop,
                    const ReadSome& read_some);

}  // namespace brindle
