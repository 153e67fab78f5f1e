// Reading the firmware file on Windows, where paths are UTF-8 in the engine and wide in the system.
#include <windows.h>

#include "engine/file_bytes.h"
#include "engine/win32_text.h"

namespace brindle {
namespace {

[[noreturn]] void fail(DWORD code) {
    throw std::system_error(static_cast<int>(code), win32_category());
}

}  // namespace

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
    // first; a missing path then goes on to CreateFileW, whose error gives the reason.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // The system would only say "Access is denied".
        throw std::system_error(std::make_error_code(std::errc::is_a_directory));
    }
    // Sharing for reading only: the open fails while another program has the file open for
    // writing, and none can open it so until the handle is closed.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail(::GetLastError());
    }
    // Closes the handle on every way out; a failing call's error code is fetched before the
    // unwinding gets here.
    struct Closer {
        HANDLE file;
        ~Closer() { ::CloseHandle(file); }
    } closer{file};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        fail(::GetLastError());
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    std::uint8_t chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            fail(::GetLastError());
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

}  // namespace brindle
