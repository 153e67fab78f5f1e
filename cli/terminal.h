// What the command line needs of the console it writes to, on each system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>

namespace brindle::cli {

// True when stream is a terminal that shows ANSI colours and line editing; on Windows this
// switches the console to virtual-terminal processing, and a console that refuses is no terminal.
bool colour_terminal(std::FILE* stream);

// The width of the terminal behind stream in columns; 0 when unknown.
std::size_t terminal_columns(std::FILE* stream);

// The local time of day of a moment, safe to call from any thread.
std::tm local_time(std::time_t moment);

}  // namespace brindle::cli
