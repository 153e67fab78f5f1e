/*
 * Gets the console handle behind a C stream and asks the console API about it.
 */
#include <io.h>
#include <windows.h>

#include "cli/terminal.h"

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
    // The mode is read first so that the new flag is added to those already set.
    return ::GetConsoleMode(console, &mode) &&
           ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::size_t terminal_columns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console_of(stream), &info)) {
        return 0;
    }
    // Right is inclusive: Left 0 and Right 119 make 120 columns.
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    ::localtime_s(&local, &moment);
    return local;
}

}  // namespace brindle::cli
