// The installed manual pages say what the programs' --help says: every word of the help, in
// its order, each of its sections without a gap, and each option in an entry of its own, as man
// shows the page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string output_of(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "could not start " << command;
        return "";
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, count);
    }
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    return output;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// The help's sections, as words: the synopsis (its "Usage:" lines), the description, and each
// part under a heading ("Options:").
std::vector<std::vector<std::string>> help_sections(const std::string& help) {
    std::vector<std::vector<std::string>> sections(1);
    std::istringstream stream(help);
    bool synopsis = true;
    for (std::string line; std::getline(stream, line);) {
        if (synopsis && line.starts_with("Usage:")) {
            line.erase(0, 6);
        } else if (synopsis && !line.starts_with(" ")) {
            synopsis = false;
            sections.emplace_back();
        }
        const bool heading = !line.empty() && line.back() == ':' && line.front() != ' ' &&
                             std::count(line.begin(), line.end(), ' ') <= 1;
        if (heading) {
            sections.emplace_back();
            continue;
        }
        for (const std::string& word : words_of(line)) {
            sections.back().push_back(word);
        }
    }
    return sections;
}

struct PageCase {
    const char* name;
    const char* program;
    const char* page;
};

void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

class ManPage : public testing::TestWithParam<PageCase> {};

TEST_P(ManPage, SaysWhatTheHelpSays) {
    const PageCase& c = GetParam();
    const std::string help =
        output_of("env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(c.program) + "' --help");
    const std::vector<std::string> shown =
        words_of(output_of("groff -man -Tascii -P-cbou '" + std::string(c.page) + "'"));
    const auto sections = help_sections(help);
    ASSERT_GE(sections.size(), 2U) << help;
    auto from = shown.begin();
    for (const auto& section : sections) {
        ASSERT_FALSE(section.empty());
        const auto found = std::search(from, shown.end(), section.begin(), section.end());
        ASSERT_NE(found, shown.end())
            << "the page lacks, in the help's order, the section that begins \"" << section[0]
            << " " << (section.size() > 1 ? section[1] : "") << "\"";
        from = found + static_cast<std::ptrdiff_t>(section.size());
    }
}

// Each option of the help opens its own entry of the page: its name starts a line, never runs on
// in the text of the option before it.
TEST_P(ManPage, EachOptionOpensItsOwnEntry) {
    const PageCase& c = GetParam();
    const std::string help =
        output_of("env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(c.program) + "' --help");
    const std::string shown = output_of("groff -man -Tascii -P-cbou '" + std::string(c.page) + "'");
    std::vector<std::string> starts;
    std::istringstream page(shown);
    for (std::string line; std::getline(page, line);) {
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            starts.push_back(line.substr(first));
        }
    }
    std::istringstream lines(help);
    std::size_t options = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent < 2 || indent > 6 || line[indent] != '-') {
            continue;
        }
        const std::string term = line.substr(indent, line.find("  ", indent) - indent);
        ++options;
        EXPECT_TRUE(std::any_of(starts.begin(), starts.end(),
                                [&](const std::string& s) { return s.starts_with(term); }))
            << "\"" << term << "\" does not start a line of the page:\n"
            << shown;
    }
    EXPECT_GE(options, 3U) << help;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage,
                         testing::Values(PageCase{"Flash", BRINDLE_FLASH, BRINDLE_FLASH_PAGE},
                                         PageCase{"Gui", BRINDLE_GUI, BRINDLE_GUI_PAGE},
                                         PageCase{"Devsim", BRINDLE_DEVSIM, BRINDLE_DEVSIM_PAGE}),
                         [](const testing::TestParamInfo<PageCase>& info) {
                             return std::string(info.param.name);
                         });

// Each program answers --version with its name, its version and the revision it was built from,
// in the same words.
TEST_P(ManPage, VersionNamesTheProgramAndItsRevision) {
    const PageCase& c = GetParam();
    const std::string version =
        output_of("env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(c.program) + "' --version");
    const std::string name = std::string(c.program).substr(std::string(c.program).rfind('/') + 1);
    EXPECT_TRUE(std::regex_match(version, std::regex(name + R"( \S+ \(revision \S+\)\n)")))
        << version;
}

}  // namespace
