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
    {"firmware", "port"},             // the firmware file; the serial port and its kinds
    {"operation"},                    // an operation from Start to its end
    {"station", "devsim"},            // the production station's core; the simulated device
    {"line", "ports"},                // what a line's front ends share; the system's ports
    {"ui", "cli"},                    // the front ends
    {"testing"},                      // the test benches
    {"tests", "tools", "packaging"},  // the tests, the tools and benchmarks, the package
};

// The rooms inside a room, from the bottom up as above; "" is the files at the room's top.
const std::map<std::string, std::vector<std::vector<std::string>>> kInnerLevels = {
    // what every kind shares; the kinds; the factory, the operator's choice and the hints
    {"port", {{"common"}, {"local", "server"}, {""}}},
    // the options and the system's signals and input; the records shown; the outputs; a run on
    // one port or several; the station; the program
    {"cli", {{"options", "system"}, {"records"}, {"output"}, {"run"}, {"station"}, {""}}},
};

// Where a file or an include stands, by its path from the top of the tree: its room (the first
// folder) and, in a room that has rooms, the inner one ("" at the room's top).
struct Place {
    std::string room;
    std::string inner;
};

std::optional<Place> place_of(const std::string& path) {
    const auto slash = path.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    Place place{path.substr(0, slash), ""};
    const auto second = path.find('/', slash + 1);
    if (kInnerLevels.contains(place.room) && second != std::string::npos) {
        place.inner = path.substr(slash + 1, second - slash - 1);
    }
    return place;
}

std::optional<std::size_t> level_in(const std::vector<std::vector<std::string>>& levels,
                                    const std::string& room) {
    for (std::size_t level = 0; level < levels.size(); ++level) {
        for (const auto& named : levels[level]) {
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

// "" when from runs down to to, else why not.
std::string fault_between(const Place& from, const Place& to) {
    const bool inside = from.room == to.room;
    if (inside && from.inner == to.inner) {
        return {};
    }
    const auto& levels = inside ? kInnerLevels.at(from.room) : kLevels;
    const std::string& from_name = inside ? from.inner : from.room;
    const std::string& to_name = inside ? to.inner : to.room;
    const auto from_level = level_in(levels, from_name);
    const auto to_level = level_in(levels, to_name);
    if (!from_level || !to_level) {
        return (from_level ? to_name : from_name) + " stands on no level";
    }
    return *to_level < *from_level ? std::string() : "it does not stand below";
}

TEST(House, EveryIncludeRunsDownToALowerRoom) {
    const auto files = project_includes();
    ASSERT_TRUE(files.contains("operation/operation.h")) << "the tree was not found";
    std::set<std::string> rooms_seen;
    std::vector<std::string> faults;
    for (const auto& [file, includes] : files) {
        const auto from = place_of(file);
        if (!from) {
            continue;
        }
        rooms_seen.insert(from->room);
        if (!level_in(kLevels, from->room)) {
            faults.push_back(file + ": its room " + from->room + " stands on no level");
            continue;
        }
        for (const auto& included : includes) {
            const auto to = place_of(resolved(file, included, files));
            if (!to) {
                continue;
            }
            const std::string fault = fault_between(*from, *to);
            if (!fault.empty()) {
                faults.push_back(file + " includes " + included + ": " + fault);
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
