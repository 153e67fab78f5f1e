#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/log_file.h"
#include "engine/win32_text.h"

namespace brindle::cli {
namespace {

// Arguments arrive as UTF-8; the narrow C and filesystem calls would read them in the ANSI code
// page.
std::filesystem::path wide_path(const std::string& utf8) {
    return std::filesystem::path(widen(utf8));
}

// Only a file on a disk, or NUL, takes a log: a COM port or a console would take its lines as
// data, and a pipe can stall with nobody reading it.
const char* other_than_a_file(HANDLE handle, const std::string& path) {
    switch (::GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return nullptr;
        case FILE_TYPE_CHAR: {
            const std::wstring name = wide_path(path).filename().wstring();
            return ::CompareStringOrdinal(name.c_str(), -1, L"NUL", -1, TRUE) == CSTR_EQUAL
                       ? nullptr
                       : "a device";
        }
        case FILE_TYPE_PIPE:
            return "a pipe";
        default:
            return "no file";
    }
}

}  // namespace

int open_log_file(const std::string& path, const std::string& firmware) {
    std::error_code ignored;
    if (!firmware.empty() &&
        std::filesystem::equivalent(wide_path(path), wide_path(firmware), ignored)) {
        throw LogFileRefused("cannot use the log file " + path + ": it is the firmware file " +
                             firmware);
    }
    const int fd = ::_wopen(widen(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        throw LogFileRefused("cannot use the log file " + path + ": " + std::strerror(errno));
    }
    if (const char* kind =
            other_than_a_file(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), path)) {
        ::_close(fd);
        throw LogFileRefused("cannot use the log file " + path + ": it is " + kind +
                             ", not a regular file");
    }
    return fd;
}

}  // namespace brindle::cli
