#include "ports/device_identity.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace brindle {
namespace {

// A link in folder to the device that path names; "" when there is none. A path in the folder is
// its own link; of several links the first by name, so that the answer never depends on the order
// the system lists them in. Devices are compared by where their links lead: the library's
// equivalent() refuses character devices.
std::string by_id_link(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path named(path);
    if (named.parent_path() == fs::path(folder) && fs::exists(named, error)) {
        return path;
    }
    const fs::path device = fs::canonical(named, error);
    if (error) {
        return {};
    }
    std::vector<std::string> links;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code unresolved;
        if (fs::canonical(entry->path(), unresolved) == device && !unresolved) {
            links.push_back(entry->path().string());
        }
    }
    return links.empty() ? std::string() : *std::min_element(links.begin(), links.end());
}

}  // namespace

std::string device_identity(const PortRecord& port, const std::string& by_id_folder) {
    if (is_present(port.serial_number)) {
        return port_identity(port);
    }
    if (std::string link = by_id_link(port.name, by_id_folder); !link.empty()) {
        return link;
    }
    return port_choice_text(port);
}

}  // namespace brindle
