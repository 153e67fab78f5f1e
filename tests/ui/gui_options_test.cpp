// brindle-gui's command line: the options it reads, and the program's answers to --help,
// --version and a refused command line, which need no display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "build_info.h"
#include "ui/gui_options.h"

namespace {

using brindle::GuiOptions;
using brindle::UnknownArguments;

struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    UnknownArguments unknown;
    std::string error;  // empty: accepted
    GuiOptions::Action action = GuiOptions::Action::Window;
    bool demo = false;
    std::vector<std::string> ports = {};
    bool reset_settings = false;
};

// A row prints as its name.
void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << c.name;
}

class GuiOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(GuiOptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    const brindle::GuiParseResult result = brindle::parse_gui_options(c.args, c.unknown);
    EXPECT_EQ(result.error, c.error);
    if (c.error.empty()) {
        EXPECT_EQ(result.options.action, c.action);
        EXPECT_EQ(result.options.demo, c.demo);
        EXPECT_EQ(result.options.ports, c.ports);
        EXPECT_EQ(result.options.reset_settings, c.reset_settings);
    }
}

constexpr auto kRefused = UnknownArguments::Refused;
constexpr auto kLeft = UnknownArguments::LeftForToolkit;

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiOptionsTest,
    testing::Values(
        OptionsCase{"NoOptions", {}, kRefused, ""},
        OptionsCase{"Demo", {"--demo"}, kRefused, "", GuiOptions::Action::Window, true},
        OptionsCase{"PortsInOrder",
                    {"--port", "/dev/pts/3", "--port=/dev/serial/by-id/usb-x", "--demo"},
                    kRefused,
                    "",
                    GuiOptions::Action::Window,
                    true,
                    {"/dev/pts/3", "/dev/serial/by-id/usb-x"}},
        OptionsCase{"PortWithoutValue", {"--port"}, kRefused, "option --port needs a value"},
        OptionsCase{"PortEmpty", {"--port="}, kRefused, "option --port needs a port"},
        OptionsCase{"DemoWithValue", {"--demo=1"}, kRefused, "option --demo takes no value"},
        OptionsCase{"ResetSettings",
                    {"--reset-settings", "--demo"},
                    kRefused,
                    "",
                    GuiOptions::Action::Window,
                    true,
                    {},
                    true},
        OptionsCase{"ResetSettingsWithValue",
                    {"--reset-settings=yes"},
                    kRefused,
                    "option --reset-settings takes no value"},
        OptionsCase{"Help", {"--demo", "-h"}, kRefused, "", GuiOptions::Action::Help, true},
        OptionsCase{
            "HelpBeforeVersion", {"--version", "--help"}, kRefused, "", GuiOptions::Action::Help},
        OptionsCase{"Version", {"--version"}, kRefused, "", GuiOptions::Action::Version},
        OptionsCase{"UnknownOption", {"--bogus"}, kRefused, "unknown option --bogus"},
        OptionsCase{"UnknownOptionWithTwoDashesBeforeTheToolkit",
                    {"--bogus"},
                    kLeft,
                    "unknown option --bogus"},
        OptionsCase{"ToolkitOptionsLeftToIt",
                    {"-platform", "offscreen", "--demo"},
                    kLeft,
                    "",
                    GuiOptions::Action::Window,
                    true},
        OptionsCase{"ToolkitOptionRefusedOnceTheToolkitHadItsTurn",
                    {"-platform"},
                    kRefused,
                    "unknown option -platform"},
        OptionsCase{"Operand", {"firmware.bin"}, kRefused, "unexpected argument firmware.bin"}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

struct ProgramRun {
    int status;
    std::string output;  // standard output and standard error
};

// The program without a display: answers that need none must come all the same.
ProgramRun run_gui(const std::string& args) {
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " BRINDLE_GUI_PATH " " + args +
        " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "could not start " + command};
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, count);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(GuiProgram, VersionNamesTheVersionAndTheRevision) {
    const ProgramRun run = run_gui("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::string("brindle-gui ") + brindle::kVersion + " (revision " +
                              brindle::kRevision + ")\n");
    EXPECT_STRNE(brindle::kRevision, "");
}

TEST(GuiProgram, HelpDescribesTheOptions) {
    const ProgramRun run = run_gui("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, brindle::gui_help_text());
    for (const char* option : {"--demo", "--port PORT", "--reset-settings", "--version"}) {
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
    }
}

TEST(GuiProgram, RefusesAnUnknownOptionWithStatus2) {
    const ProgramRun run = run_gui("--bogus");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              "brindle-gui: unknown option --bogus (brindle-gui --help shows the usage)\n");
}

}  // namespace
