#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace brindle {

// The whole file as bytes; raises std::system_error whose code carries the system's text
// ("No such file or directory", "Is a directory", "Permission denied").
std::vector<std::uint8_t> read_file_bytes(const std::string& path);

// The last component of a path: "/tmp/app.bin" -> "app.bin".
std::string file_name_of(const std::string& path);

}  // namespace brindle
