/*
 * Turns the command line's words into options, an action or an error text, without needing the
 * toolkit or a display. A --station ahead of any "--" hands the whole list to the station parser;
 * otherwise a simpler loop reads the words of the single-device window. The program parses twice:
 * with LeftForToolkit before the toolkit starts, then with Refused on what the toolkit left over.
 * A filled error outranks the action, and the options beside it may be only partly filled.
 */
#include "ui/gui_options.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "build_info.h"

namespace brindle {
namespace {

// An argument the toolkit may take as its own: one dash, and none of the station's short words.
bool toolkit_word(std::string_view arg) {
    // Whole words are compared, so "-p" is the station's but "-platform" and "-p5" count as the
    // toolkit's. A lone "-" is too short to match, and "--start" fails on its second dash.
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-p" && arg != "-b" &&
           arg != "-h";
}

// brindle-gui --station [-p PATTERN]... [-b RATE] [--record FILE] ... [--start]
// [FIRMWARE | --factory-reset]: the words of brindle-flash --station. Without --start the words may
// leave parts of the setup out, for the operator to choose; with it the station must be whole.
GuiParseResult parse_station_options(const std::vector<std::string>& args,
                                     UnknownArguments unknown) {
    // The loop sorts the words one by one; the checks that need several words together wait until
    // it ends. Both refuse by throwing WordRefused, which the catch at the bottom turns into the
    // error text, so no refusal of that type reaches the caller.
    GuiParseResult result;
    GuiOptions& options = result.options;
    options.station = true;
    bool help = false;
    bool version = false;
    // The toolkit's own words (-platform offscreen) are still among them before it had its turn:
    // what they would make of the rest is said once it has.
    bool toolkit_left = false;
    WordsGiven& given = options.station_given;
    try {
        bool operands_only = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string_view arg = args[i];
            // After "--" even a word such as "-p" is an operand; a lone "-" is one anywhere.
            if (operands_only || arg == "-" || !arg.starts_with("-")) {
                given.operands.emplace_back(arg);
                continue;
            }
            if (arg == "--") {
                operands_only = true;
                continue;
            }
            if (unknown == UnknownArguments::LeftForToolkit && toolkit_word(arg)) {
                toolkit_left = true;
                continue;
            }
            std::optional<std::string> attached;
            // The first "=" splits the word: "--operator=a=b" becomes "--operator" with the value
            // "a=b". "--record=" attaches an empty value, which is not the same as none. Words
            // with one dash are not split.
            if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
                attached = std::string(arg.substr(equals + 1));
                arg = arg.substr(0, equals);
            }
            // Calling this without an attached value consumes the next word, whatever it looks
            // like, and moves i past it so that the loop does not read it again. It must therefore
            // run at most once for an option.
            const auto value = [&]() -> std::string {
                if (attached) {
                    return *attached;
                }
                if (i + 1 >= args.size()) {
                    throw WordRefused("option " + std::string(arg) + " needs a value");
                }
                return args[++i];
            };
            const auto no_value = [&] {
                if (attached) {
                    throw WordRefused("option " + std::string(arg) + " takes no value");
                }
            };
            // The words shared with brindle-flash are tried first; only what is not taken there is
            // compared with the window's own options below.
            if (take_run_word(arg, {value, no_value}, options.station_words, given)) {
                continue;
            }
            // None of the options below takes a value, so one check here refuses "--start=yes" and
            // its like.
            no_value();
            if (arg == "--start") {
                options.start = true;
            } else if (arg == "--reset-settings") {
                options.reset_settings = true;
            } else if (arg == "-h" || arg == "--help") {
                help = true;
            } else if (arg == "--version") {
                version = true;
            } else if (arg == "--demo" || arg == "--port") {
                throw WordRefused(std::string(arg) +
                                  " is for the single-device window, not for --station (name the "
                                  "station's ports with -p)");
            } else if (arg != "--station") {
                throw WordRefused("unknown option " + std::string(arg));
            }
        }
        // Help and version are answered before the setup is checked, so an incomplete setup does
        // not hinder them, and help wins when both are given. A word refused in the loop has
        // already thrown and comes before either.
        if (help || version) {
            options.action = help ? GuiOptions::Action::Help : GuiOptions::Action::Version;
            return result;
        }
        RunWords& words = options.station_words;
        if (options.start) {
            finish_run_words(words, given, {});
        } else {
            // What is given is checked as brindle-flash checks it; what is not, the window asks.
            if (given.operands.size() > 1) {
                throw WordRefused("one FIRMWARE file at a time, not " +
                                  std::to_string(given.operands.size()));
            }
            if (given.factory_reset && !given.operands.empty()) {
                throw WordRefused("--factory-reset takes no FIRMWARE (a reset sends no image)");
            }
            // The digest is checked here, after the loop, because --factory-reset and
            // --expect-sha256 may come in either order.
            if (given.factory_reset && !words.expect_sha256.empty()) {
                throw WordRefused(
                    "--expect-sha256 is for a FIRMWARE file; a factory reset sends no image");
            }
            if (std::find(words.ports.begin(), words.ports.end(), "") != words.ports.end()) {
                throw WordRefused("a port given is empty (-p ''): name a port");
            }
            const std::optional<LineRate> rate = LineRate::parse(given.rate);
            if (!rate) {
                throw WordRefused("unsupported rate '" + given.rate + "': choose one of " +
                                  rate_list());
            }
            words.rate = *rate;
            // With neither a file nor --factory-reset this still says flash, with an empty
            // firmware path. The caller needs station_given beside these words to tell a choice
            // from a gap that the remembered setup may fill.
            words.operation =
                given.factory_reset ? OperationKind::factory_reset : OperationKind::flash;
            words.firmware = given.operands.empty() ? "" : given.operands.front();
        }
    } catch (const WordRefused& refusal) {
        // For example, in "-platform offscreen fw.bin" the first pass skips -platform and counts
        // offscreen and fw.bin as two operands. That refusal would be wrong, so it is dropped. The
        // second pass runs with Refused, which never sets toolkit_left, and so reports each
        // refusal.
        if (!toolkit_left) {
            result.error = refusal.what();
        }
    }
    return result;
}

}  // namespace

GuiParseResult parse_gui_options(const std::vector<std::string>& args, UnknownArguments unknown) {
    const auto station =
        std::find(args.begin(), std::find(args.begin(), args.end(), "--"), "--station");
    // The search stops at the first "--". When it finds nothing it returns that "--" or the end of
    // the list, so the word itself must be compared as well: in "-- --station" the result points
    // at "--".
    if (station != args.end() && *station == "--station") {
        return parse_station_options(args, unknown);
    }
    GuiParseResult result;
    GuiOptions& options = result.options;
    bool help = false;
    bool version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string> attached;
        if (arg.starts_with("--")) {
            if (const auto equals = arg.find('='); equals != arg.npos) {
                attached = std::string(arg.substr(equals + 1));
                arg = arg.substr(0, equals);
            }
        }
        const bool takes_no_value = arg == "--demo" || arg == "--reset-settings" || arg == "-h" ||
                                    arg == "--help" || arg == "--version";
        if (takes_no_value && attached) {
            result.error = "option " + std::string(arg) + " takes no value";
            return result;
        }
        if (arg == "--port") {
            if (!attached && i + 1 >= args.size()) {
                result.error = "option --port needs a value";
                return result;
            }
            // As with the station's words, the next word is taken as the value whatever it looks
            // like. An empty one, from "--port=" or a quoted nothing, is refused below.
            const std::string path = attached ? *attached : args[++i];
            if (path.empty()) {
                result.error = "option --port needs a port";
                return result;
            }
            options.ports.push_back(path);
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--reset-settings") {
            options.reset_settings = true;
        } else if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            // With LeftForToolkit, words without two dashes are passed over, since "offscreen"
            // after -platform cannot yet be told from a stray argument. So "--help fw.bin" shows
            // the help in the first pass, while "fw.bin" alone is refused only in the second. The
            // message quotes args[i], which still has any "=value" that was cut from arg.
            version = true;
        } else if (unknown == UnknownArguments::Refused || arg.starts_with("--")) {
            result.error = (arg.starts_with("-") ? "unknown option " : "unexpected argument ") +
                           std::string(args[i]);
            return result;
        }
    }
    // Acted on only after the loop, so an error in a later word still wins over an earlier --help.
    if (help) {
        options.action = GuiOptions::Action::Help;
    } else if (version) {
        options.action = GuiOptions::Action::Version;
    }
    return result;
}

// The raw string is printed exactly as laid out here, line breaks and indentation included.
// Nothing ties it to the parsers above: an option added or changed there must be changed here by
// hand.
std::string gui_help_text() {
    return R"(Usage: brindle-gui [OPTION]...
       brindle-gui --station [-p PATTERN]... [-b RATE] [--record FILE] [--expect-sha256 HEX]
                   [--operator NAME] [--work-order ID] [--scan-serial] [--halt-after N]
                   [--start] [FIRMWARE | --factory-reset]
Opens the window that flashes a device's firmware over a serial line, or restores its factory
state, by talking to the device's bootloader; with --station the station window, which flashes
each device as it is plugged in, several at once, with a panel for each port.

Options:
      --demo         start a simulated bootloader on a pseudo-terminal and offer its port
                     first, so that the window can be tried without a device; it answers at
                     the pace of a real line and ends with the window
      --port PORT    offer PORT in the port choice as well, before the system's ports: a
                     device path (a pseudo-terminal, a /dev/serial/by-id/ link) or a port on
                     a serial server, rfc2217://HOST:PORT or socket://HOST:PORT; may be given
                     more than once
      --reset-settings
                     forget the port, rate, firmware file and operation remembered from
                     earlier runs (with --station, the station's setup), and open with the
                     defaults
      --station      open the station window: a tally of the devices, a panel for each port
                     and the station's setup. The words after it are brindle-flash --station's
                     (brindle-flash --help): -p PATTERN (repeatable), -b RATE, --record FILE,
                     --expect-sha256 HEX, --operator NAME, --work-order ID, --scan-serial,
                     --halt-after N and FIRMWARE or --factory-reset; what they leave out is
                     taken from the setup remembered from the last station
      --start        with --station, start the station at once: the setup must then be whole
                     (a FIRMWARE or --factory-reset, and at least one -p)
  -h, --help         show this help and exit
      --version      show the version and the source revision and exit

The toolkit's own options (-platform, -style, ...) are accepted as well.
)";
}

// Ends its own line, because the caller prints it with fputs, which adds no newline.
std::string gui_version_text() {
    return std::string("brindle-gui ") + kVersion + " (revision " + kRevision + ")\n";
}

}  // namespace brindle
