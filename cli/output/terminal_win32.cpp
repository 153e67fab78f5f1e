#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "cli/output/terminal.h"

namespace brindle::cli {
namespace {

HANDLE console_of(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

}  // namespace

bool colour_terminal(std::FILE* stream) {
    if (::_isatty(::_fileno(stream)) == 0) {
        return false;
    }
    const HANDLE console = console_of(stream);
    DWORD mode = 0;
    return ::GetConsoleMode(console, &mode) &&
           ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int file_descriptor(std::FILE* stream) {
    return ::_fileno(stream);
}

std::size_t terminal_columns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &info)) {
        return 0;
    }
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void ignore_broken_pipe() {}

// The C runtime keeps descriptors 0, 1 and 2 for the standard streams even in a process started
// without them, and ports open as handles, never as descriptors: nothing can land there.
void take_standard_descriptors() {}

long write_some(int fd, const char* data, std::size_t size, int& error_number) {
    const int put = ::_write(fd, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
    if (put <= 0) {
        error_number = put == 0 ? EIO : errno;
    }
    return put;
}

std::string system_error_text(int error_number) {
    return std::strerror(error_number);
}

void close_descriptor(int fd) {
    ::_close(fd);
}

}  // namespace brindle::cli
