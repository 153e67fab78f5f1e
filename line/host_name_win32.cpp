/*
 * Reads the computer's name as UTF-16 and narrows it; size goes in as the buffer's capacity and
 * comes back as the length without the terminator.
 */
#include <windows.h>

#include <array>

#include "base/win32_text.h"
#include "line/host_name.h"

namespace brindle {

std::string host_name() {
    std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = static_cast<DWORD>(name.size());
    if (!::GetComputerNameW(name.data(), &size)) {
        return "";
    }
    return narrow(std::wstring(name.data(), size));
}

}  // namespace brindle
