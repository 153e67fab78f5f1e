// The command line's pieces that need no device: options, JSON texts and the progress bar.
#include <gtest/gtest.h>

#include <limits>

#include "cli/options/options.h"
#include "cli/output/console_output.h"
#include "cli/records/tone_style.h"
#include "line/json_output.h"
#include "line/utf8_text.h"
#include "operation/timing.h"
#include "tests/support/json_line.h"

namespace brindle::cli {
namespace {

using testing::JsonLine;

// One command line with either the part of the error it must give or the options it must yield. A
// refused row can stop after error_part, because the test returns before it looks at the fields
// behind it.
struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    std::string error_part;  // empty: the command line is accepted
    Action action = Action::Operation;
    // Empty means that no port at all is expected, not one port with an empty name. A row can
    // therefore expect at most one port; lists of ports have a test of their own below.
    std::string port{};
    // Rows without -b leave this as it is or repeat it, so they also pin 115200 as the rate the
    // parser falls back on.
    int rate = 115200;
    std::string firmware{};
    OperationKind operation = OperationKind::flash;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of OptionsCase. Without it a failure would show the struct's raw bytes.
void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << c.name;
}

// The leading :: is needed here: inside brindle::cli a plain testing means brindle::testing, where
// JsonLine comes from. The plain TESTs below may share the suite name, since the rows run under
// the prefix Rows/.
class ParseOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptions, AcceptsWhatTheHelpDescribesAndRefusesTheRestWithAReason) {
    const OptionsCase& c = GetParam();
    const ParseResult result = parse_options(c.args);
    if (!c.error_part.empty()) {
        // An empty error holds no such part either, so a row also fails when the parser accepts
        // what it should refuse.
        EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
        return;
    }
    // ASSERT rather than EXPECT: after an unexpected refusal the comparisons below would only add
    // noise.
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.action, c.action);
    EXPECT_EQ(result.options.ports,
              c.port.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.port});
    EXPECT_EQ(result.options.rate.baud(), c.rate);
    EXPECT_EQ(result.options.firmware, c.firmware);
    EXPECT_EQ(result.options.operation, c.operation);
}

// Some rows pin which answer wins when a line has several faults. --help after an unknown option
// still gives help, and a missing port is reported ahead of the bad rate that comes with it. 1001
// is the first pause beyond the range. The lambda at the end turns each row's name into part of
// the test's name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseOptions,
    ::testing::Values(
        OptionsCase{"FlashWithShortOptions",
                    {"-p", "/dev/ttyUSB0", "-b", "921600", "app.bin"},
                    "",
                    Action::Operation,
                    "/dev/ttyUSB0",
                    921600,
                    "app.bin"},
        OptionsCase{"FlashWithAttachedValues",
                    {"--port=ttyUSB1", "-b9600", "a.bin"},
                    "",
                    Action::Operation,
                    "ttyUSB1",
                    9600,
                    "a.bin"},
        OptionsCase{"ChoiceTextAsPort",
                    {"--port", "/dev/ttyUSB0 - FT232R (FTDI) [USB]", "x"},
                    "",
                    Action::Operation,
                    "/dev/ttyUSB0 - FT232R (FTDI) [USB]",
                    115200,
                    "x"},
        OptionsCase{"FileAfterDoubleDash",
                    {"-p", "p", "--", "-odd-name.bin"},
                    "",
                    Action::Operation,
                    "p",
                    115200,
                    "-odd-name.bin"},
        OptionsCase{"FactoryReset",
                    {"--factory-reset", "-p", "p"},
                    "",
                    Action::Operation,
                    "p",
                    115200,
                    "",
                    OperationKind::factory_reset},
        OptionsCase{"ListPortsNeedsNoPort", {"--list-ports"}, "", Action::ListPorts},
        OptionsCase{"HelpWinsOverErrors", {"--bogus", "--help"}, "", Action::Help},
        OptionsCase{"Version", {"--version"}, "", Action::Version},
        OptionsCase{"UnknownOption", {"-p", "p", "--bogus", "a.bin"}, "unknown option --bogus"},
        OptionsCase{
            "RateNotOffered", {"-p", "p", "-b", "1234", "a.bin"}, "unsupported rate '1234'"},
        OptionsCase{"RateNotANumber", {"-p", "p", "-b", "fast", "a.bin"}, "unsupported rate"},
        OptionsCase{"NoPortBeforeABadRate", {"-b", "fast", "a.bin"}, "no port given"},
        OptionsCase{"NoPort", {"a.bin"}, "no port given"},
        OptionsCase{"EmptyPort", {"-p", "", "a.bin"}, "the port given is empty (-p '')"},
        OptionsCase{"NoFirmware", {"-p", "p"}, "no FIRMWARE file given"},
        OptionsCase{"TwoFirmwares", {"-p", "p", "a.bin", "b.bin"}, "one FIRMWARE file at a time"},
        OptionsCase{"ResetWithFirmware",
                    {"--factory-reset", "-p", "p", "a.bin"},
                    "--factory-reset takes no FIRMWARE"},
        OptionsCase{"ResetAndList", {"--factory-reset", "--list-ports"}, "exclude each other"},
        OptionsCase{"ValueMissing", {"a.bin", "-p"}, "option -p needs a value"},
        OptionsCase{"OneOfSeveralPortsEmpty",
                    {"-p", "a", "-p", "", "a.bin"},
                    "port 2 of the 2 given is empty (-p '')"},
        OptionsCase{"PackagePauseNotANumber",
                    {"-p", "p", "--package-pause", "5ms", "a.bin"},
                    "--package-pause takes milliseconds from 0 to 1000, not '5ms'"},
        OptionsCase{"PackagePauseNegative",
                    {"-p", "p", "--package-pause=-1", "a.bin"},
                    "--package-pause takes milliseconds"},
        OptionsCase{"PackagePauseTooLong",
                    {"-p", "p", "--package-pause", "1001", "a.bin"},
                    "--package-pause takes milliseconds"},
        OptionsCase{"LogFileEmpty", {"-p", "p", "--log-file=", "a.bin"}, "--log-file needs"},
        OptionsCase{"ValueOnAFlag", {"--quiet=yes", "-p", "p", "a.bin"}, "takes no value"},
        // One image is expected: the same digest twice (in either case) is that one image.
        OptionsCase{"TheSameExpectedDigestTwice",
                    {"--expect-sha256", std::string(64, 'a'), "-p", "p", "--expect-sha256",
                     std::string(64, 'A'), "a.bin"},
                    "",
                    Action::Operation,
                    "p",
                    115200,
                    "a.bin"},
        OptionsCase{"TwoExpectedDigests",
                    {"--expect-sha256", std::string(64, 'a'), "-p", "p", "--expect-sha256",
                     std::string(64, 'b'), "a.bin"},
                    "--expect-sha256 is given twice with different digests (" +
                        std::string(64, 'a') + " and " + std::string(64, 'b') + ")"}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// The three ports use the three ways to attach a value: a separate argument, --port= and -p with
// the text right behind it. The selectors usb: and serial: come back as typed, so parsing alone
// does not resolve them to devices.
TEST(ParseOptions, TakesSeveralPortsInOrderAndTheLinesOptions) {
    const ParseResult result =
        parse_options({"-p", "/dev/ttyUSB0", "--port=usb:0403:6001:all", "-pserial:A1B2", "-v",
                       "--log-file", "line.log", "--package-pause", "2", "a.bin"});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.ports,
              (std::vector<std::string>{"/dev/ttyUSB0", "usb:0403:6001:all", "serial:A1B2"}));
    EXPECT_TRUE(result.options.verbose);
    EXPECT_EQ(result.options.log_file, "line.log");
    EXPECT_EQ(result.options.package_pause, std::chrono::milliseconds(2));

    // The same fields with none of their options given, so that a changed default shows up here.
    const Options defaults = parse_options({"-p", "p", "a.bin"}).options;
    EXPECT_FALSE(defaults.verbose);
    EXPECT_EQ(defaults.log_file, "");
    EXPECT_EQ(defaults.package_pause, std::chrono::milliseconds(5));
    // Zero is a value of its own, the lower end of the range, and must not be taken for "not
    // given" and replaced by the default of 5 ms.
    EXPECT_EQ(parse_options({"-p", "p", "--package-pause", "0", "a.bin"}).options.package_pause,
              std::chrono::milliseconds(0));
}

// The json flag has to hold even when error is set, while the refused rows above check nothing but
// the error. --json stands before the bad option here; the opposite order is not covered.
TEST(ParseOptions, SeesJsonEvenInACommandLineItRefuses) {
    const ParseResult result = parse_options({"--json", "--bogus"});
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(result.options.json);
    EXPECT_FALSE(parse_options({"-p", "p", "a.bin"}).options.json);
}

// The codes are listed by hand: a new ExitCode is checked only once it is added here.
TEST(HelpText, DocumentsEveryExitStatus) {
    const std::string help = help_text();
    for (const ExitCode code : {ExitCode::Completed, ExitCode::OperationError, ExitCode::BadInput,
                                ExitCode::PortUnavailable, ExitCode::NoAnswer, ExitCode::TimedOut,
                                ExitCode::LogFailed, ExitCode::Interrupted}) {
        // The line break, the two spaces and the space behind the number tie the match to a table
        // row. For status 2 the text sought is "\n  2 ", which neither a 12 nor a 2 within a
        // sentence can satisfy.
        const std::string row = "\n  " + std::to_string(to_int(code)) + " ";
        EXPECT_NE(help.find(row), std::string::npos) << "exit status " << to_int(code);
    }
    // The number comes from a default WatchTiming, so the limit and the help text cannot drift
    // apart unnoticed.
    EXPECT_NE(
        help.find(std::to_string(brindle::WatchTiming{}.no_progress_limit.count()) + " seconds"),
        std::string::npos);
}

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsUtf8) {
    EXPECT_EQ(json_string("plain"), "\"plain\"");
    EXPECT_EQ(json_string("say \"hi\"\\"), R"("say \"hi\"\\")");
    EXPECT_EQ(json_string("a\nb\tc\rd\b\f"), R"("a\nb\tc\rd\b\f")");
    EXPECT_EQ(json_string(std::string("\x01\x1f", 2)), R"("\u0001\u001f")");
    // The length is needed: built from the literal alone, the string would end at the NUL. The 8
    // bytes are "nul", the NUL and "here".
    EXPECT_EQ(json_string(std::string("nul\0here", 8)), R"("nul\u0000here")");
    // Sequences of two, three and four bytes pass through unescaped.
    EXPECT_EQ(json_string("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"),
              "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\"");
}

TEST(JsonString, KeepsEachByteThatIsNotUtf8AsItsSurrogateEscape) {
    // A lone continuation byte, a truncated sequence, an overlong form and a surrogate.
    EXPECT_EQ(json_string("a\x80z"), R"("a\udc80z")");
    // Both bytes of the cut-off sequence are kept, one escape each, instead of one replacement for
    // the pair.
    EXPECT_EQ(json_string("a\xE2\x82"), R"("a\udce2\udc82")");
    EXPECT_EQ(json_string("\xC0\xAF"), R"("\udcc0\udcaf")");
    // These three bytes would decode to U+D800, which UTF-8 does not allow, so each is escaped by
    // itself.
    EXPECT_EQ(json_string("\xED\xA0\x80"), R"("\udced\udca0\udc80")");
    // Valid UTF-8 around them stays; a C1 control is escaped as the character it is.
    EXPECT_EQ(json_string("\xC3\xBC\xFF\xC3\xBC\xC2\x9B"), "\"\xC3\xBC\\udcff\xC3\xBC\\u009b\"");
}

// What a terminal or the log file shows of a name: nothing that breaks the line or steers the
// terminal, every byte still to be seen.
TEST(VisibleText, EscapesControlCharactersAndBytesThatAreNotUtf8) {
    EXPECT_EQ(visible_text("/dev/ttyUSB0"), "/dev/ttyUSB0");
    // A backslash is not doubled, so the result is for reading and cannot be turned back: a real
    // line break and a typed backslash with an n look the same.
    EXPECT_EQ(visible_text("\\\\.\\COM12 Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"),
              "\\\\.\\COM12 Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
    EXPECT_EQ(visible_text("a\nb\r\tc"), R"(a\nb\r\tc)");
    // Escaping ESC and BEL is enough to disarm the sequences; their printable rest stays readable.
    EXPECT_EQ(visible_text("\x1B[2J\x1B]0;title\x07"), R"(\e[2J\e]0;title\x07)");
    EXPECT_EQ(visible_text(std::string("nul\0\x7F", 5)), R"(nul\x00\x7f)");
    // The literal is split because a hexadecimal escape takes in all the digits that follow:
    // "\x9B31m" would be read as the value 0x9B31. C2 9B is valid UTF-8 for U+009B, which some
    // terminals take as ESC [, so it is escaped as a character, not as two bytes.
    EXPECT_EQ(visible_text("\xC2\x9B"
                           "31m"),
              R"(\u009b31m)");
    EXPECT_EQ(visible_text("tty\xFFUSB\xE2\x82"), R"(tty\xffUSB\xe2\x82)");
}

TEST(JsonObject, ReadsBackFieldForField) {
    const std::string tricky = "app \"v2\"\\\x01\n.bin";
    const std::string line = JsonObject()
                                 .text("type", "log")
                                 .text("message", tricky)
                                 .integer("exit_code", -3)
                                 .number("percent", 12.3456)
                                 .number("rate", std::numeric_limits<double>::infinity())
                                 .str();
    const auto fields = JsonLine::read(line);
    ASSERT_TRUE(fields) << line;
    EXPECT_EQ(fields->text("type"), "log");
    EXPECT_EQ(fields->text("message"), tricky);
    EXPECT_EQ(fields->number("exit_code"), -3);
    EXPECT_DOUBLE_EQ(fields->number("percent"), 12.35);
    // The text is checked as well, since EXPECT_DOUBLE_EQ would let 12.350000000000001 pass. The
    // comma shows that the number ends after two decimals.
    EXPECT_NE(line.find(R"("percent":12.35,)"), std::string::npos) << line;
    // JSON has no infinity, so the field is kept with null as its value.
    EXPECT_TRUE(fields->is_null("rate"));
}

// Other tests judge the program's output with this reader, so a lenient one would hide malformed
// lines. The nested object and the arrays are valid JSON, refused because a line must be one flat
// object.
TEST(JsonLineReader, RefusesWhatIsNotOneFlatObjectOnOneLine) {
    for (const char* bad : {"", "{", "{\"a\":1", "{\"a\":1}x", "{\"a\":\"x\ny\"}", "{\"a\":01}",
                            "[1]", "{\"a\":{}}", "{\"a\":[1]}"}) {
        EXPECT_FALSE(JsonLine::read(bad)) << bad;
    }
    EXPECT_TRUE(JsonLine::read("{}"));
}

TEST(ProgressBar, ShowsPackagesBytesRateAndTimeLeft) {
    // The values go in by position: percent, packages done and in all, bytes done and in all,
    // bytes per second, seconds left. At 50 percent 6 of the bar's 12 cells are filled.
    Progress progress{50, 3, 6, 768, 1500, 2500, 3};
    EXPECT_EQ(progress_bar(progress, 200),
              "[######------]  50%  3/6 pkg  768/1,500 B  2.5 kB/s  0:03 left");
    // With no seconds left the time field goes, and a rate below 1,000 is shown in plain B/s.
    progress = {100, 6, 6, 1500, 1500, 800, 0};
    EXPECT_EQ(progress_bar(progress, 200), "[############] 100%  6/6 pkg  1,500/1,500 B  800 B/s");
    // A factory reset has no packages; an unmeasured rate and time are left out.
    EXPECT_EQ(progress_bar(Progress{100, 0, 0, 0, 0, 0, -1}, 200), "[############] 100%");
    // The bar with its brackets takes 14 columns, so at 12 even the bar is cut.
    EXPECT_EQ(progress_bar(progress, 12).size(), 12U);
}

// A narrow terminal loses whole fields, the least telling first, and never a part of a number.
TEST(ProgressBar, ANarrowLineDropsWholeFields) {
    // The full line takes 71 columns. Without the rate it takes 61, without the time as well 50,
    // without the bytes 32 and without the packages 19. So 66 loses the rate, 54 the time too, and
    // 49 misses the bytes by one column. A dropped field does not return: at 49 the time would fit
    // behind the packages, yet it stays out. Below 19 columns the bar itself is cut.
    const Progress progress{43, 251, 586, 64'256, 150'016, 4'210, 20.7};
    const struct {
        std::size_t width;
        const char* line;
    } cases[] = {
        {120, "[#####-------]  43%  251/586 pkg  64,256/150,016 B  4.2 kB/s  0:21 left"},
        {66, "[#####-------]  43%  251/586 pkg  64,256/150,016 B  0:21 left"},
        {54, "[#####-------]  43%  251/586 pkg  64,256/150,016 B"},
        {49, "[#####-------]  43%  251/586 pkg"},
        {30, "[#####-------]  43%"},
        {10, "[#####----"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_bar(progress, c.width), c.line) << c.width << " columns";
    }
}

TEST(LogLine, IsTheWindowsTimeStampedLineColouredByTone) {
    EXPECT_EQ(log_line("09:05:01", "Serial port closed"), "[09:05:01] Serial port closed");
    // The JSON names are what scripts match on; each tone keeps its own terminal colour.
    const struct {
        Tone tone;
        const char* name;
        const char* ansi;
    } rows[] = {
        {Tone::plain, "black", ""},
        {Tone::success, "green", "\033[32m"},
        {Tone::error, "red", "\033[31m"},
        {Tone::info, "blue", "\033[34m"},
        {Tone::warning, "orange", "\033[33m"},
        {Tone::command, "purple", "\033[35m"},
        {Tone::detail, "grey", "\033[90m"},
    };
    for (const auto& row : rows) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare their
        // addresses.
        EXPECT_STREQ(tone_style(row.tone).name, row.name) << row.name;
        EXPECT_STREQ(tone_style(row.tone).ansi, row.ansi) << row.name;
    }
}

}  // namespace
}  // namespace brindle::cli
