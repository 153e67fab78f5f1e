// The installed manual pages say what the programs' --help says: every word of the help, in
// its order, each of its sections without a gap, as man shows the page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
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

INSTANTIATE_TEST_SUITE_P(Programs, ManPage,
                         testing::Values(PageCase{"Flash", BRINDLE_FLASH, BRINDLE_FLASH_PAGE},
                                         PageCase{"Gui", BRINDLE_GUI, BRINDLE_GUI_PAGE}),
                         [](const testing::TestParamInfo<PageCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
