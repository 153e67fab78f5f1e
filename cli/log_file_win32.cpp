#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/log_file.h"

namespace brindle::cli {

int open_log_file(const std::string& path, const std::string& firmware) {
    std::error_code ignored;
    if (!firmware.empty() && std::filesystem::equivalent(path, firmware, ignored)) {
        throw LogFileRefused("cannot use the log file " + path + ": it is the firmware file " +
                             firmware);
    }
    const int fd =
        ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        throw LogFileRefused("cannot use the log file " + path + ": " + std::strerror(errno));
    }
    return fd;
}

}  // namespace brindle::cli
