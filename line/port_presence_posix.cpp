/*
 * Looks ports up through the file system without opening them, so a look does not disturb a port
 * in use. The device number tells which device a name reaches, and the inodes tell whether the
 * name was made anew.
 */
#include <glob.h>
#include <sys/stat.h>

#include "line/port_presence.h"
#include "port/common/serial_port.h"

namespace brindle {

std::optional<PortPresence> port_presence(const std::string& name) {
    const std::string path = port_device_path(name);
    struct stat device {};
    struct stat link {};
    // stat follows a link to the device, while lstat describes the link itself; both are needed to
    // notice either being replaced.
    if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode) ||
        ::lstat(path.c_str(), &link) != 0) {
        return std::nullopt;
    }
    const std::string rdev = std::to_string(device.st_rdev);
    // A link or a device node made anew in /dev has a new inode, though it names the same device.
    return PortPresence{rdev, rdev + ":" + std::to_string(device.st_ino) + ":" +
                                  std::to_string(link.st_dev) + ":" + std::to_string(link.st_ino)};
}

std::vector<std::string> names_matching(const std::string& pattern,
                                        const std::function<std::vector<PortRecord>()>&) {
    std::vector<std::string> names;
    glob_t found{};
    // With no flags glob sorts its results, and a pattern that matches nothing returns an error,
    // which leaves the list empty.
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            names.emplace_back(found.gl_pathv[i]);
        }
    }
    ::globfree(&found);
    return names;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // An inode number is unique only within its file system, so the device is compared too.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace brindle
