// The firmware file as the system sees it: what a path names, and its bytes, read with a bound.
// Nothing here throws for what a path names; every refusal comes back with the system's reason.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brindle {

enum class FileKind { Regular, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Other };

// "a folder", "a FIFO", "a character device", ...
const char* describe(FileKind kind);

// What a path names, looked up without opening it: opening a FIFO waits for a writer, and opening
// a terminal can change its line.
struct PathStatus {
    int error = 0;  // the system's error number when the status could not be read
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;  // as the file claims it

    bool readable() const { return error == 0; }
    // Nothing at the path, as opposed to a path whose status cannot be read (a symbolic link
    // loop, a name too long, a folder that may not be entered).
    bool missing() const;
    // The system's text for error: "No such file or directory", "Permission denied".
    std::string reason() const;
};

PathStatus examine_path(const std::string& path);

// The system's text for one of its error numbers, as PathStatus and FileRead carry them.
std::string error_text(int error);

// The end of a bounded read.
struct FileRead {
    enum class End { Read, Unreadable, NotRegular, TooLarge, Stopped };
    End end = End::Read;
    std::vector<std::uint8_t> bytes;       // Read: the whole file
    int error = 0;                         // Unreadable: the system's error number
    FileKind kind = FileKind::Other;       // NotRegular: what the path names instead
    std::optional<std::uint64_t> claimed;  // TooLarge: the size the file claims, or nothing when
                                           // it grew past the limit while it was read
};

// Reads the regular file at path whole, but never more than limit + 1 bytes, whatever size the
// file claims: anything but a regular file is refused before it is opened, a file claiming more
// than limit before any byte is read, and a file that grows past limit as soon as it has. A stop
// requested through stop ends the read between two chunks.
FileRead read_bounded_file(const std::string& path, std::size_t limit, std::stop_token stop = {});

// The last component of a path: "/tmp/app.bin" -> "app.bin".
std::string file_name_of(const std::string& path);

}  // namespace brindle
