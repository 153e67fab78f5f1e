// What a terminal shows after a program's output, for the tests of what brindle-flash draws on
// one.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace brindle::testing {

// The screen a terminal of width columns shows after text: enough of a terminal to see what
// wraps and what is drawn over (printable text with automatic wrap, CR, LF, cursor up, erase
// below and to the end of the line; colours ignored).
inline std::vector<std::string> screen_after(const std::string& text, std::size_t width) {
    std::vector<std::string> screen(1);
    std::size_t row = 0;
    std::size_t column = 0;
    const auto line = [&]() -> std::string& {
        if (screen.size() <= row) {
            screen.resize(row + 1);
        }
        return screen[row];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < text.size() && !std::isalpha(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
            const std::string count = text.substr(i + 2, end - i - 2);
            const char command = end < text.size() ? text[end] : '\0';
            if (command == 'A') {
                row -= std::min<std::size_t>(row, count.empty() ? 1 : std::stoul(count));
            } else if (command == 'J') {
                line().resize(std::min(line().size(), column));
                screen.resize(row + 1);
            } else if (command == 'K') {
                line().resize(std::min(line().size(), column));
            }
            i = end;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            // As a terminal's own output setting (ONLCR) makes it: a new line starts at the left.
            ++row;
            column = 0;
            line();
        } else {
            if (column == width) {
                ++row;
                column = 0;
            }
            std::string& current = line();
            if (current.size() <= column) {
                current.resize(column + 1, ' ');
            }
            current[column++] = c;
        }
    }
    return screen;
}

}  // namespace brindle::testing
