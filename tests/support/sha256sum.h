// What the system's sha256sum says of a file, the reference the image's SHA-256 is held to.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace brindle::testing {

inline std::string sha256sum(const std::string& path) {
    const std::string command = "sha256sum '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    if (got != 64) {
        throw std::runtime_error(command + " printed no digest");
    }
    return digest;
}

}  // namespace brindle::testing
