// brindle-flash: flashes a firmware image or resets a device to its factory state from the
// command line, through the same engine as the window, and exits with a status scripts can test.
#include <string>
#include <vector>

#include "cli/program.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win32_text.h"
#endif

#ifdef _WIN32
// The arguments as Windows holds them, in UTF-16, so that a path outside the ANSI code page opens;
// the program works in UTF-8, and so does the console while it runs.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(brindle::narrow(argv[index]));
    }
    const UINT console_page = ::GetConsoleOutputCP();
    if (console_page != 0) {
        ::SetConsoleOutputCP(CP_UTF8);
    }
    const int status = brindle::cli::run_program(arguments);
    if (console_page != 0) {
        ::SetConsoleOutputCP(console_page);
    }
    return status;
}
#else
int main(int argc, char** argv) {
    return brindle::cli::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
