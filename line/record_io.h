// The system calls under a record's rows, on a file open for reading and appending: a lock that
// other processes appending the same way respect, where the file ends, one write, and cutting the
// file back. Errors come back as the system's text ("No space left on device").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

// Where the file open on fd ends. A device (/dev/null) has no end to speak of: regular is false.
struct FileEnd {
    bool regular = false;
    std::int64_t size = 0;
    char last = '\n';  // the last byte; a line end when the file is empty
};

// Waits for, then holds, an exclusive advisory lock on the whole file; "" once held, or why not.
std::string lock_file(int fd);
void unlock_file(int fd);

// Where the file ends; nothing when it cannot be said, with error set.
std::optional<FileEnd> file_end(int fd, std::string& error);

// Up to size bytes from the file's start; "" when it cannot be read.
std::string file_start(int fd, std::size_t size);

// One write of data at the file's end; how many bytes it took, or -1 with error set.
long write_once(int fd, std::string_view data, std::string& error);

// Cuts the file back to size bytes; "" when done, or why not.
std::string cut_back(int fd, std::int64_t size);

void close_file(int fd);

// A file size limit (ulimit -f) then makes a write past it fail, "File too large", as a full disk
// does, instead of ending the program mid-flash with SIGXFSZ. Call before any thread starts.
void ignore_file_size_signal();

}  // namespace brindle
