/*
 * Converts between UTF-8 and UTF-16 and fetches the system's error texts. widen() and narrow()
 * each call the converter twice, first without a buffer to learn the size, then to fill a string
 * of that size. system_text() passes what it fetches through narrow(), and Win32Category offers
 * the same texts to std::error_code.
 */
#include "base/win32_text.h"

#include <windows.h>

namespace brindle {
namespace {

class Win32Category : public std::error_category {
  public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int code) const override {
        return system_text(static_cast<unsigned long>(code));
    }
};

}  // namespace

std::wstring widen(const std::string& utf8) {
    const int length = static_cast<int>(utf8.size());
    // With the length given, the size counts no closing null; an empty input gives 0 and so an
    // empty string.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    const int length = static_cast<int>(wide.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string system_text(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates this buffer, so it goes back through LocalFree once narrow() has copied
    // it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) {
        return "system error " + std::to_string(code);
    }
    std::string message = narrow(std::wstring_view(text, length));
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

const std::error_category& win32_category() {
    // Categories compare by address, so all callers must share this one object.
    static const Win32Category category;
    return category;
}

}  // namespace brindle
