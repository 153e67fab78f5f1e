// Text as the command line passes it on: a name may hold any bytes (a link called with a line break
// or an escape sequence, a file name in another encoding), and every output must show it whole
// without being steered by it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindle {

// The length of the well-formed UTF-8 sequence at the start of text (no overlong form, no UTF-16
// surrogate), or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text);

// text as a line on a terminal or in the log file shows it: every control character escaped
// ("\n", "\r", "\t", "\e", "\x07"; those of the C1 range "\u009b") and every byte that is not UTF-8
// as "\xNN", so that a name can neither break a line nor reach the terminal as a command. Valid
// UTF-8 and backslashes stay as they are.
std::string visible_text(std::string_view text);

}  // namespace brindle
