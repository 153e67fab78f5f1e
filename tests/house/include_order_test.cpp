// The house's rooms and the order they stand in: every include runs down to a lower room or stays
// in its own, and no file includes itself round a circle. A new up-include fails here, by name,
// before it tangles two rooms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// From the bottom up. A room includes only rooms on a lower level, never a neighbour on its own.
const std::vector<std::vector<std::string>> kLevels = {
    {"protocol", "base"},             // the bootloader's words; files, handles and text
    {"firmware", "port/common"},      // the firmware file; what every kind of port shares
    {"port/local", "port/server"},    // the kinds of port
    {"port"},                         // the factory, the operator's choice of port, the hints
    {"operation"},                    // an operation from Start to its end
    {"station", "devsim"},            // the production station's core; the simulated device
    {"line", "ports"},                // what a line's front ends share; the system's ports
    {"ui", "cli"},                    // the front ends
    {"testing"},                      // the test benches
    {"tests", "tools", "packaging"},  // the tests, the tools and benchmarks, the package
};

// The room of a file or an include, by its path from the top of the tree: its first folder, or
// for the port its second.
std::optional<std::string> room_of(const std::string& path) {
    const auto slash = path.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::string first = path.substr(0, slash);
    if (first == "port") {
        const auto second = path.find('/', slash + 1);
        return second == std::string::npos ? first : path.substr(0, second);
    }
    return first;
}

std::optional<std::size_t> level_of(const std::string& room) {
    for (std::size_t level = 0; level < kLevels.size(); ++level) {
        for (const auto& named : kLevels[level]) {
            if (named == room) {
                return level;
            }
        }
    }
    return std::nullopt;
}

// Every source file of the tree, by its path from the top, with the project's own includes.
std::map<std::string, std::vector<std::string>> project_includes() {
    const fs::path top = BRINDLE_SOURCE_DIR;
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::map<std::string, std::vector<std::string>> files;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.starts_with("build") || name.starts_with("."))) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string extension = it->path().extension().string();
        if (!it->is_regular_file() || (extension != ".h" && extension != ".cpp")) {
            continue;
        }
        auto& includes = files[fs::relative(it->path(), top).generic_string()];
        std::ifstream in(it->path());
        std::smatch match;
        for (std::string line; std::getline(in, line);) {
            if (std::regex_search(line, match, include)) {
                includes.push_back(match[1]);
            }
        }
    }
    return files;
}

// An include by its path from the top: "operation/events.h" as it stands, a bare "fixture.h" from
// the includer's own folder.
std::string resolved(const std::string& includer, const std::string& included,
                     const std::map<std::string, std::vector<std::string>>& files) {
    const std::string beside = fs::path(includer).parent_path().append(included).generic_string();
    return files.contains(beside) ? beside : included;
}

TEST(House, EveryIncludeRunsDownToALowerRoom) {
    const auto files = project_includes();
    ASSERT_TRUE(files.contains("operation/operation.h")) << "the tree was not found";
    std::set<std::string> rooms_seen;
    std::vector<std::string> faults;
    for (const auto& [file, includes] : files) {
        const auto room = room_of(file);
        if (!room) {
            continue;
        }
        const auto level = level_of(*room);
        if (!level) {
            faults.push_back(file + ": its room " + *room + " stands on no level");
            continue;
        }
        rooms_seen.insert(*room);
        for (const auto& included : includes) {
            const auto target = room_of(resolved(file, included, files));
            if (!target || *target == *room) {
                continue;
            }
            const auto target_level = level_of(*target);
            if (!target_level || *target_level >= *level) {
                faults.push_back(file + " (" + *room + ") includes " + included + " (" + *target +
                                 "), which does not stand below it");
            }
        }
    }
    for (const auto& level : kLevels) {
        for (const auto& room : level) {
            EXPECT_TRUE(rooms_seen.contains(room)) << room << " is listed but holds no source";
        }
    }
    for (const auto& fault : faults) {
        ADD_FAILURE() << fault;
    }
}

TEST(House, NoFileIncludesItselfRoundACircle) {
    const auto files = project_includes();
    enum class Mark { open, done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::vector<std::string> circles;
    std::function<void(const std::string&)> visit = [&](const std::string& file) {
        marks[file] = Mark::open;
        path.push_back(file);
        for (const auto& included : files.at(file)) {
            const std::string target = resolved(file, included, files);
            if (!files.contains(target)) {
                continue;
            }
            const auto mark = marks.find(target);
            if (mark == marks.end()) {
                visit(target);
            } else if (mark->second == Mark::open) {
                std::string circle;
                for (auto it = std::find(path.begin(), path.end(), target); it != path.end();
                     ++it) {
                    circle += *it + " -> ";
                }
                circles.push_back(circle + target);
            }
        }
        path.pop_back();
        marks[file] = Mark::done;
    };
    for (const auto& [file, includes] : files) {
        if (!marks.contains(file)) {
            visit(file);
        }
    }
    for (const auto& circle : circles) {
        ADD_FAILURE() << "includes run round a circle: " << circle;
    }
}

}  // namespace
