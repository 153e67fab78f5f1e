/*
 * Carries out the same steps of a row's append through the C runtime's descriptors, going down to
 * the Win32 handle for the lock and the file's type. Error text therefore has two sources:
 * GetLastError for the lock, errno or a returned code for the runtime's calls. The reads move the
 * file position, so a write lands at the end only because the descriptor was opened for appending.
 */
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/win32_text.h"
#include "line/record_io.h"

namespace brindle {
namespace {

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

std::string lock_file(int fd) {
    // The zeroed structure starts the range at offset 0. Without LOCKFILE_FAIL_IMMEDIATELY the
    // call waits for its turn.
    OVERLAPPED whole{};
    if (!::LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        return system_text(::GetLastError());
    }
    return "";
}

void unlock_file(int fd) {
    // Unlocking must name exactly the range that was locked, so both calls use the same offset and
    // length.
    OVERLAPPED whole{};
    ::UnlockFileEx(handle_of(fd), 0, MAXDWORD, MAXDWORD, &whole);
}

std::optional<FileEnd> file_end(int fd, std::string& error) {
    FileEnd end;
    end.regular = ::GetFileType(handle_of(fd)) == FILE_TYPE_DISK;
    if (!end.regular) {
        return end;
    }
    end.size = ::_filelengthi64(fd);
    if (end.size < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (end.size > 0 &&
        (::_lseeki64(fd, end.size - 1, SEEK_SET) < 0 || ::_read(fd, &end.last, 1) != 1)) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return end;
}

std::string file_start(int fd, std::size_t size) {
    std::string text(size, '\0');
    const int got = ::_lseeki64(fd, 0, SEEK_SET) == 0
                        ? ::_read(fd, text.data(), static_cast<unsigned>(size))
                        : -1;
    // A failed seek or read leaves -1, which becomes an empty string.
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

long write_once(int fd, std::string_view data, std::string& error) {
    const int written = ::_write(fd, data.data(), static_cast<unsigned>(data.size()));
    if (written < 0) {
        error = std::strerror(errno);
    }
    return written;
}

std::string cut_back(int fd, std::int64_t size) {
    // _chsize_s returns its error code, so the text is made from that and not from errno.
    const errno_t failed = ::_chsize_s(fd, size);
    return failed == 0 ? "" : std::strerror(failed);
}

void close_file(int fd) {
    ::_close(fd);
}

// Windows has no SIGXFSZ, so there is nothing to ignore.
void ignore_file_size_signal() {}

}  // namespace brindle
