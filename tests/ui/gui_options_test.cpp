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

// Tests the command line at two levels. Two tables of cases, one for the single-device window and
// one for --station, go straight to parse_gui_options, and each row gives the words, how to treat
// unknown ones, and the expected error or options. The remaining tests run the built program
// through a shell with the display variables removed and compare its exit status and its whole
// output. The rows thus pin down the parser's wording, and the program tests pin down how that
// wording reaches the user.
struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    UnknownArguments unknown;
    std::string error;  // empty: accepted
    // From here on the members have defaults, and since a row is filled in by position it can stop
    // at the last value that differs. The Help row gives action and demo and leaves ports and
    // reset_settings alone.
    GuiOptions::Action action = GuiOptions::Action::Window;
    bool demo = false;
    std::vector<std::string> ports = {};
    bool reset_settings = false;
};

// A row prints as its name.
void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << c.name;
}

// Empty, but needed: its name ties the TEST_P below to the table that feeds it.
class GuiOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(GuiOptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    const brindle::GuiParseResult result = brindle::parse_gui_options(c.args, c.unknown);
    // Compared for accepted rows too, where both sides must be empty, so an unexpected refusal
    // shows its message.
    EXPECT_EQ(result.error, c.error);
    // After a refusal the options are not looked at; the message is all that such a row promises.
    if (c.error.empty()) {
        EXPECT_EQ(result.options.action, c.action);
        EXPECT_EQ(result.options.demo, c.demo);
        EXPECT_EQ(result.options.ports, c.ports);
        EXPECT_EQ(result.options.reset_settings, c.reset_settings);
    }
}

// The two ways to treat a word the parser does not know. With kLeft, "-platform offscreen" passes
// without an error, while "--bogus" is refused even so, because of its two dashes. With kRefused,
// "-platform" is an error as well.
constexpr auto kRefused = UnknownArguments::Refused;
constexpr auto kLeft = UnknownArguments::LeftForToolkit;

// Rows worth knowing before a change: ports keep the order in which they were given, --help wins
// over a --version that stands before it, and --demo is still recorded when -h follows. The lambda
// at the end makes each row's name the test's name, so names must be unique and hold only letters,
// digits or underscores.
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

// --station: the words of brindle-flash --station, read by the same code, with --start.
struct StationCase {
    const char* name;
    std::vector<std::string> args;
    UnknownArguments unknown;
    std::string error;  // empty: accepted
    bool start = false;
    // Expected as typed: StartedWhole wants "/tmp/f/dev*" back unexpanded.
    std::vector<std::string> ports = {};
    std::string firmware = {};
    // The rate that holds when the words have no -b or --baud.
    int rate = 115200;
    brindle::OperationKind operation = brindle::OperationKind::flash;
};

// GoogleTest finds this overload through the argument's type, so it must stay in the same
// namespace as StationCase.
void PrintTo(const StationCase& c, std::ostream* out) {
    *out << c.name;
}

// A fixture of its own, since a fixture is bound to one parameter type and StationCase differs
// from OptionsCase.
class GuiStationOptionsTest : public testing::TestWithParam<StationCase> {};

TEST_P(GuiStationOptionsTest, ReadsTheWordsOfTheCommandLinesStation) {
    const StationCase& c = GetParam();
    const brindle::GuiParseResult result = brindle::parse_gui_options(c.args, c.unknown);
    EXPECT_EQ(result.error, c.error);
    // Holds for refused rows too: a bad value after --station must not make the parser forget
    // which window was asked for.
    EXPECT_TRUE(result.options.station);
    // Before the toolkit's turn its words stand among the station's: only a refusal counts then.
    if (c.error.empty() && c.unknown == kRefused) {
        const brindle::RunWords& words = result.options.station_words;
        EXPECT_EQ(result.options.start, c.start);
        EXPECT_EQ(words.ports, c.ports);
        EXPECT_EQ(words.firmware, c.firmware);
        EXPECT_EQ(words.rate.baud(), c.rate);
        EXPECT_EQ(words.operation, c.operation);
    }
}

constexpr auto kReset = brindle::OperationKind::factory_reset;

// The words need to be complete only with --start. A bare --station is accepted, but adding
// --start demands a port and then either a FIRMWARE or --factory-reset. A value out of range, such
// as -1 for --halt-after, is refused with or without --start. In StartedWhole, "rec.csv" must be
// taken as --record's value, or it would count as a second FIRMWARE beside "fw.bin".
INSTANTIATE_TEST_SUITE_P(
    Station, GuiStationOptionsTest,
    testing::Values(
        StationCase{"NothingButStation", {"--station"}, kRefused, ""},
        StationCase{"StartedWhole",
                    {"--station", "-p", "/tmp/f/dev*", "-b", "921600", "--record", "rec.csv",
                     "--start", "fw.bin"},
                    kRefused,
                    "",
                    true,
                    {"/tmp/f/dev*"},
                    "fw.bin",
                    921600},
        StationCase{"LongFormsWithEquals",
                    {"--station", "--port=/dev/ttyUSB0", "--baud=9600", "--factory-reset"},
                    kRefused,
                    "",
                    false,
                    {"/dev/ttyUSB0"},
                    "",
                    9600,
                    kReset},
        StationCase{"StartWithoutAPort",
                    {"--station", "--start", "fw.bin"},
                    kRefused,
                    "no port given: name one with -p (brindle-flash --list-ports shows them)"},
        StationCase{"StartWithoutFirmware",
                    {"--station", "--start", "-p", "/dev/ttyUSB0"},
                    kRefused,
                    "no FIRMWARE file given (or --factory-reset)"},
        StationCase{"UnsupportedRate",
                    {"--station", "-b", "12345"},
                    kRefused,
                    "unsupported rate '12345': choose one of 9600, 19200, 38400, 57600, 115200, "
                    "230400, 460800, 921600"},
        StationCase{"ResetWithFirmware",
                    {"--station", "--factory-reset", "fw.bin"},
                    kRefused,
                    "--factory-reset takes no FIRMWARE (a reset sends no image)"},
        StationCase{"HaltAfterOutOfRange",
                    {"--station", "--halt-after", "-1"},
                    kRefused,
                    "--halt-after takes a number of devices from 0 (never) to 1000, not '-1'"},
        StationCase{"ShortDigest",
                    {"--station", "--expect-sha256", "abc"},
                    kRefused,
                    "--expect-sha256 takes the image's SHA-256 as 64 hexadecimal digits, not "
                    "'abc'"},
        StationCase{
            "EmptyOperator", {"--station", "--operator", ""}, kRefused, "--operator needs a name"},
        StationCase{"ScanSerialWithAValue",
                    {"--station", "--scan-serial=yes"},
                    kRefused,
                    "option --scan-serial takes no value"},
        StationCase{"TheSingleWindowsPortIsNotTheStations",
                    {"--station", "--port", "/dev/ttyUSB0", "--demo"},
                    kRefused,
                    "--demo is for the single-device window, not for --station (name the "
                    "station's ports with -p)"},
        StationCase{"TwoFirmwareFiles",
                    {"--station", "a.bin", "b.bin"},
                    kRefused,
                    "one FIRMWARE file at a time, not 2"},
        StationCase{"ToolkitOptionsLeftToItBeforeItsTurn",
                    {"--station", "-platform", "offscreen", "-p", "/dev/ttyUSB0"},
                    kLeft,
                    ""},
        StationCase{"UnknownOption", {"--station", "--bogus"}, kRefused, "unknown option --bogus"}),
    [](const testing::TestParamInfo<StationCase>& info) { return std::string(info.param.name); });

struct ProgramRun {
    // The exit status, or -1 if the program could not be started or was ended by a signal.
    int status;
    std::string output;  // standard output and standard error
};

// The program without a display: answers that need none must come all the same.
ProgramRun run_gui(const std::string& args) {
    // The words are pasted into a shell command without quoting, so callers pass plain words. The
    // closing 2>&1 merges both outputs into the one pipe that popen reads.
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " BRINDLE_GUI_PATH " " + args +
        " 2>&1";
    // Null means that the pipe or the shell's process could not be made. A program that is not
    // there gets past this check: env then exits with 127 and its message lands in output.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "could not start " + command};
    }
    std::string output;
    char buffer[4096];
    // Reads until fread returns 0. The count goes along to append because the buffer has no
    // terminating null. Closing before the end could break the pipe under a program that is still
    // writing.
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, count);
    }
    // pclose waits for the command and returns a wait status, not the exit code: on Linux an exit
    // with 2 arrives as 512, and WEXITSTATUS turns it back into 2.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(GuiProgram, VersionNamesTheVersionAndTheRevision) {
    const ProgramRun run = run_gui("--version");
    EXPECT_EQ(run.status, 0);
    // The whole output is compared, so a stray warning on standard error fails the test too.
    EXPECT_EQ(run.output, std::string("brindle-gui ") + brindle::kVersion + " (revision " +
                              brindle::kRevision + ")\n");
    // An empty revision would pass the comparison above, since both sides are made from the same
    // constant.
    EXPECT_STRNE(brindle::kRevision, "");
}

TEST(GuiProgram, HelpDescribesTheOptions) {
    const ProgramRun run = run_gui("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, brindle::gui_help_text());
    // Equality with gui_help_text() cannot show an option that the text itself lacks, so each one
    // is looked for by name.
    for (const char* option :
         {"--demo", "--port PORT", "--reset-settings", "--version", "--station", "--start"}) {
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
    }
}

// The message is the one from the StartWithoutAPort row, here with the program's name in front and
// the hint about --help behind.
TEST(GuiProgram, RefusesAStationThatCannotStartWithStatus2AndNoDisplay) {
    const ProgramRun run = run_gui("--station --start fw.bin");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              "brindle-gui: no port given: name one with -p (brindle-flash --list-ports shows "
              "them) (brindle-gui --help shows the usage)\n");
}

// A word with two dashes can be refused before the toolkit has its turn, so this answer needs no
// display either.
TEST(GuiProgram, RefusesAnUnknownOptionWithStatus2) {
    const ProgramRun run = run_gui("--bogus");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              "brindle-gui: unknown option --bogus (brindle-gui --help shows the usage)\n");
}

}  // namespace
