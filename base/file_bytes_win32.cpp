// The firmware file on Windows, where paths are UTF-8 in the engine and wide in the system.
#include <windows.h>

#include <utility>

#include "base/file_bytes.h"
#include "base/file_bytes_system.h"
#include "base/unique_handle_win32.h"
#include "base/win32_text.h"

namespace brindle {
namespace {

int last_error() {
    return static_cast<int>(::GetLastError());
}

}  // namespace

bool PathStatus::missing() const {
    // The first code means that the last part of the path is missing, the second that a folder on
    // the way to it is.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string error_text(int error) {
    return system_text(static_cast<unsigned long>(error));
}

PathStatus examine_path(const std::string& path) {
    PathStatus status;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &info)) {
        status.error = last_error();
        return status;
    }
    // The attributes are used only to tell folders from the rest; the other kinds are told apart
    // by GetFileType() once the file is open.
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder
                                                                          : FileKind::Regular;
    // The size comes in two 32-bit halves, and the high one is widened before the shift because
    // shifting 32 bits by 32 is undefined. A high half of 1 and a low half of 5 make
    // 4,294,967,301.
    status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return status;
}

FileRead read_bounded_file(const std::string& path, std::size_t limit, std::stop_token stop) {
    const PathStatus status = examine_path(path);
    if (auto refused = refusal_before_open(status, limit)) {
        return std::move(*refused);
    }
    // Sharing for reading only makes the open fail while another handle can write to the file, and
    // keeps new writers out until this handle closes.
    const UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                          nullptr));
    if (!file.valid()) {
        return unreadable(last_error());
    }
    // A device name ("COM1", "NUL") opens like a file: only a file on a disk is read.
    switch (::GetFileType(file.get())) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:
            return not_regular(FileKind::CharacterDevice);
        case FILE_TYPE_PIPE:
            return not_regular(FileKind::Fifo);
        default:
            return not_regular(FileKind::Other);
    }
    return read_up_to(
        limit, status.size, stop,
        [&](std::uint8_t* into, std::size_t want, int& error) -> std::ptrdiff_t {
            DWORD got = 0;
            // At the end of a file ReadFile succeeds with got at 0, which read_up_to() takes as
            // the end. want is at most one chunk, so it fits a DWORD.
            if (!::ReadFile(file.get(), into, static_cast<DWORD>(want), &got, nullptr)) {
                error = last_error();
                return -1;
            }
            return static_cast<std::ptrdiff_t>(got);
        });
}

}  // namespace brindle
