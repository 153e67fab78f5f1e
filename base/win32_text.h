// Text at the Win32 boundary: UTF-8 to the system's wide strings, and the system's own error texts.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace brindle {

// The UTF-16 form of a UTF-8 string, as the wide Win32 calls take it.
std::wstring widen(const std::string& utf8);

// The UTF-8 form of a wide Win32 string.
std::string narrow(std::wstring_view wide);

// The system's text for a GetLastError code, in UTF-8 and without the closing full stop:
// "Access is denied".
std::string system_text(unsigned long code);

// An error category for GetLastError codes whose messages are system_text.
const std::error_category& win32_category();

}  // namespace brindle
