/*
 * Gives gethostname one byte less than the zeroed buffer, so a terminator always remains.
 */
#include <unistd.h>

#include <array>

#include "line/host_name.h"

namespace brindle {

std::string host_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return "";
    }
    return name.data();
}

}  // namespace brindle
