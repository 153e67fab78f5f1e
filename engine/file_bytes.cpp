/*
 * Takes a path's last component; a path ending in a separator gives an empty name.
 */
#include "engine/file_bytes.h"

#include <filesystem>

namespace brindle {

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace brindle
