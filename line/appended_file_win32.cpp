#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>

#include "base/win32_text.h"
#include "line/appended_file.h"

namespace brindle {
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

// Where a file on a disk lies: its volume and its index there; nothing for any other handle.
std::optional<std::tuple<DWORD, DWORD, DWORD>> place_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        ::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    return std::tuple{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

int open_log_file(const std::string& path, const std::string& firmware, const std::string& role,
                  FileAccess access) {
    std::error_code ignored;
    if (!firmware.empty() &&
        std::filesystem::equivalent(wide_path(path), wide_path(firmware), ignored)) {
        throw LogFileRefused("cannot use the " + role + " " + path + ": it is the firmware file " +
                             firmware);
    }
    const int fd = ::_wopen(
        widen(path).c_str(),
        (access == FileAccess::append ? _O_WRONLY : _O_RDWR) | _O_APPEND | _O_CREAT | _O_BINARY,
        _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        throw LogFileRefused("cannot use the " + role + " " + path + ": " + std::strerror(errno));
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (const char* kind = other_than_a_file(handle, path)) {
        ::_close(fd);
        throw LogFileRefused("cannot use the " + role + " " + path + ": it is " + kind +
                             ", not a regular file");
    }
    // Two open files on one file write over each other's lines at their own offsets.
    const auto log = place_of(handle);
    for (const auto& [standard, name] : {std::pair{STD_OUTPUT_HANDLE, "standard output"},
                                         std::pair{STD_ERROR_HANDLE, "standard error"}}) {
        if (log && place_of(::GetStdHandle(standard)) == log) {
            ::_close(fd);
            throw LogFileRefused("cannot use the " + role + " " + path + ": it is the file " +
                                 name + " is written to");
        }
    }
    return fd;
}

bool same_regular_file(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(wide_path(a), ignored) &&
           std::filesystem::equivalent(wide_path(a), wide_path(b), ignored);
}

bool file_is_empty(int fd) {
    return ::_filelengthi64(fd) == 0;
}

}  // namespace brindle
