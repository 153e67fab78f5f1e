// What the command line needs of the console and the files it writes to, on each system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace brindle::cli {

// True when stream is a terminal that shows ANSI colours and line editing; on Windows this
// switches the console to virtual-terminal processing, and a console that refuses is no terminal.
bool colour_terminal(std::FILE* stream);

// The descriptor behind a stream.
int file_descriptor(std::FILE* stream);

// The width of the terminal behind descriptor fd in columns; 0 when unknown.
std::size_t terminal_columns(int fd);

// A reader that leaves makes a write fail with EPIPE instead of ending the program.
void ignore_broken_pipe();

// Opens the null device on standard input, output and error where whoever started the program
// left them closed, so that no file or port the program opens lands on one of them and is taken
// for it. Call it before anything opens a file. Outputs are opened read-only: a write fails as it
// would on the closed descriptor, and that output stops as any closed output does.
void take_standard_descriptors();

// Writes up to size bytes to fd, waiting as long as the descriptor makes it; the count written,
// or 0 or less with the system's error number in error_number.
long write_some(int fd, const char* data, std::size_t size, int& error_number);

// The system's text for an error number: "Broken pipe".
std::string system_error_text(int error_number);

void close_descriptor(int fd);

}  // namespace brindle::cli
