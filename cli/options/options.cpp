/*
 * Turns the words of a command line into a ParseResult and builds the help text that describes
 * them. Parsing goes in three passes: a scan that settles help and JSON first, a loop that takes
 * each word as an operand, an option or an option's value, and checks on combinations once the
 * whole line is known. Run words go to take_run_word in the loop and to finish_run_words at the
 * end, with a WordsGiven carrying what was seen from one to the other. Refusals are thrown from
 * any depth and become the result's error text. The operator's choices are derived later, from
 * options whose port has been filled in.
 */
#include "cli/options/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text_format.h"
#include "firmware/image_format.h"
#include "operation/timing.h"
#include "protocol/line_rates.h"

namespace brindle::cli {
namespace {

// The help's paragraph on -b, its list of rates wrapped as the rest of the help: within 96
// columns, continued under the options' texts.
std::string rate_help() {
    // The opening text below is 22 characters long and the loop puts a space before the first
    // word, so that word starts in column 23, right where the indent puts the words of continued
    // lines. Changing the option's heading means keeping the two in step.
    constexpr std::size_t kWidth = 96;
    const std::string indent(23, ' ');
    std::vector<std::string> words = {"the", "line", "rate:"};
    const std::size_t count = std::size(SUPPORTED_RATES);
    for (std::size_t i = 0; i < count; ++i) {
        // The last rate gets "or" before it, unless it is the sole one.
        if (i + 1 == count && count > 1) {
            words.push_back("or");
        }
        // The last two rates take no comma: with three rates, i = 0 gives 2 < 3 and a comma, i = 1
        // gives 3 < 3 and none, so the list reads "A, B or C".
        words.push_back(std::to_string(SUPPORTED_RATES[i]) + (i + 2 < count ? "," : ""));
    }
    words.push_back("(default");
    // The bracket is joined to the number as one word, so a line break cannot part them.
    words.push_back(std::to_string(DEFAULT_RATE) + ")");
    std::string text = "  -b, --baud RATE     ";
    std::size_t line_start = 0;
    for (const std::string& word : words) {
        // The sum is the line so far, one space and the word; a line of exactly 96 still fits.
        // Words are not split, so one too long for a line would stand alone and overrun it.
        if (text.size() - line_start + 1 + word.size() > kWidth) {
            text += "\n" + indent;
            // The line starts just after the newline, before the indent, so the indent counts
            // towards the width of the new line as well.
            line_start = text.size() - indent.size();
        } else {
            text += ' ';
        }
        text += word;
    }
    return text;
}

// Thrown to leave the parsing from any depth and caught at the end of parse_options. It does not
// derive from std::exception, so a throw outside that try block would pass a handler for
// std::exception by.
struct Refusal {
    std::string text;
};

// The longest pause after a package the command line accepts: longer ones only slow a flash.
constexpr int kLongestPackagePause = 1000;

// Must be called inside parse_options' try block, since it refuses by throwing Refusal. Both ends
// of the range are accepted: 0 means no pause and 1000 is the longest.
std::chrono::milliseconds package_pause_of(const std::string& text) {
    int pause = -1;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, pause);
    // The whole text must be the number. "10ms" parses as 10 but stops short of the end, "+5" and
    // " 5" are not numbers to from_chars, "-5" parses and fails the range, and a number too large
    // for int comes back as an error with pause still -1.
    if (text.empty() || error != std::errc() || stop != end || pause < 0 ||
        pause > kLongestPackagePause) {
        throw Refusal{"--package-pause takes milliseconds from 0 to " +
                      std::to_string(kLongestPackagePause) + ", not '" + text + "'"};
    }
    return std::chrono::milliseconds(pause);
}

}  // namespace

// On a refusal the options may be half filled and action still holds its default, Operation, so a
// caller must look at error before it acts on action.
ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult result;
    Options& options = result.options;
    // Asking for help, or for JSON, counts even in a command line that is otherwise refused.
    const auto options_end = std::find(args.begin(), args.end(), "--");
    // Compares whole words before the first "--", so a firmware file named --help can be given
    // after it. "--json=1" does not match here; the loop below meets it and refuses the value.
    const auto present = [&](const char* option) {
        return std::find(args.begin(), options_end, option) != options_end;
    };
    options.json = present("--json");
    // Returns before the loop, with error empty: "--help --bogus" shows the help, while "--version
    // --bogus" is refused as an unknown option. The JSON flag is set first so that it holds for
    // this answer too.
    if (present("-h") || present("--help")) {
        options.action = Action::Help;
        return result;
    }
    // Kept apart from options.action until the loop has ended, because options may come in any
    // order and a later word can still make the line invalid.
    bool version = false;
    bool list = false;
    WordsGiven given;
    // A reference into given, so that the operands collected here reach finish_run_words along
    // with the rest.
    std::vector<std::string>& operands = given.operands;
    try {
        bool operands_only = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string_view arg = args[i];
            // A lone "-" and an empty word count as operands, as does everything after "--", a
            // second "--" included.
            if (operands_only || arg == "-" || !arg.starts_with("-")) {
                operands.emplace_back(arg);
                continue;
            }
            if (arg == "--") {
                operands_only = true;
                continue;
            }
            // "--port=NAME", "--port NAME", "-p NAME" and "-pNAME" all name a value.
            std::optional<std::string> attached;
            // Long options split at the first "=", so "--log-file=a=b" gives the value "a=b". An
            // optional tells "--log-file=", whose value is empty, from "--log-file", whose value
            // is the next word.
            if (arg.starts_with("--")) {
                if (const auto equals = arg.find('='); equals != arg.npos) {
                    attached = std::string(arg.substr(equals + 1));
                    arg = arg.substr(0, equals);
                }
            } else if (arg.size() > 2) {
                // Everything after the letter is the value, an "=" included. Short flags therefore
                // cannot be grouped: "-qv" is -q with the value "v" and is refused. The value is
                // copied before arg is cut, as the cut loses it.
                attached = std::string(arg.substr(2));
                arg = arg.substr(0, 2);
            }
            // Captures by reference: arg has been cut to the bare option by now, so messages name
            // it without its value, and i is the loop's own index.
            const auto value = [&]() -> std::string {
                if (attached) {
                    return *attached;
                }
                if (i + 1 >= args.size()) {
                    throw Refusal{"option " + std::string(arg) + " needs a value"};
                }
                // Moves the loop past the word it takes, whatever that word looks like, even one
                // that begins with "-". Call it once per option: without an attached value, a
                // second call would take a further word.
                return args[++i];
            };
            const auto no_value = [&] {
                if (attached) {
                    throw Refusal{"option " + std::string(arg) + " takes no value"};
                }
            };
            // Asked before the options below. It is handed both helpers, so that a value taken
            // there moves this loop's index too; true means the word is dealt with.
            if (take_run_word(arg, {value, no_value}, options, given)) {
                continue;
            }
            if (arg == "--list-ports") {
                no_value();
                list = true;
            } else if (arg == "--json") {
                // The flag itself comes from the scan above; what is left here is to refuse an
                // attached value.
                no_value();
            } else if (arg == "-q" || arg == "--quiet") {
                no_value();
                options.quiet = true;
            } else if (arg == "-v" || arg == "--verbose") {
                no_value();
                options.verbose = true;
            } else if (arg == "--log-file") {
                // A repeated option overwrites the earlier one, so the last file name counts. The
                // empty name has to be refused because an empty log_file means no log file.
                options.log_file = value();
                if (options.log_file.empty()) {
                    throw Refusal{"--log-file needs a file name"};
                }
            } else if (arg == "--station") {
                no_value();
                options.station = true;
            } else if (arg == "--raw") {
                no_value();
                options.raw = true;
            } else if (arg == "--package-pause") {
                options.package_pause = package_pause_of(value());
            } else if (arg == "-h" || arg == "--help") {
                // Reached by forms the scan does not match, such as "--help=x" or "-hx", which are
                // refused for their value.
                no_value();
            } else if (arg == "--version") {
                no_value();
                version = true;
            } else {
                throw Refusal{"unknown option " + std::string(arg)};
            }
        }
        // Comes before the checks on combinations, so "--version" wins over options that exclude
        // each other, though each word has already had to be valid by itself.
        if (version) {
            options.action = Action::Version;
            return result;
        }
        if (given.factory_reset && list) {
            throw Refusal{"--factory-reset and --list-ports exclude each other"};
        }
        if (options.station && list) {
            throw Refusal{"--station and --list-ports exclude each other"};
        }
        // Stands before the list branch, so these options are refused with --list-ports too. When
        // both were given, the message names --scan-serial.
        if (!options.station && (given.halt_after || options.scan_serial)) {
            throw Refusal{std::string(options.scan_serial ? "--scan-serial" : "--halt-after") +
                          " is for a station: add --station"};
        }
        // Listing returns without finish_run_words, so whatever that checks does not apply to it.
        if (list) {
            if (!operands.empty()) {
                throw Refusal{"--list-ports takes no FIRMWARE"};
            }
            options.action = Action::ListPorts;
            return result;
        }
        options.action = Action::Operation;
        // Covers a reset with no operand; a reset that also names a file goes on to
        // finish_run_words.
        if (given.factory_reset && operands.empty() && options.raw) {
            throw Refusal{"--raw is for a FIRMWARE file; a factory reset sends no image"};
        }
        finish_run_words(options, given, {.lists_ports = true});
    } catch (const Refusal& refusal) {
        // Refusal is local to this source file, so code called from elsewhere cannot throw it;
        // WordRefused is the other type turned into an error text. Other exceptions pass through
        // to the caller.
        result.error = refusal.text;
    } catch (const WordRefused& refusal) {
        result.error = refusal.what();
    }
    return result;
}

// Expects options.port to be set already: parse_options does not assign it, and run_on_ports sets
// it in a separate copy of the options for each port. The shared words' choices come first, and
// the fields this command line decides are then written over them.
OperatorChoices operator_choices(const Options& options) {
    OperatorChoices choices = run_choices(options);
    choices.port_choice = options.port;
    choices.reading = image_reading(options.raw);
    choices.package_pause = options.package_pause;
    return choices;
}

std::string help_text() {
    // Both limits are read from default-constructed timing values, so the help follows a change of
    // the defaults. This one is a bare count with "seconds" written after it in the text, so its
    // unit must stay seconds; duration_words supplies the wording of the other.
    const std::string stall = std::to_string(WatchTiming{}.no_progress_limit.count());
    const std::string limit = duration_words(Timing{}.operation_timeout);
    // A raw literal ends at the first closing bracket followed directly by a double quote, so the
    // prose must not contain that pair. The rates' paragraph has no newline of its own; the
    // literal after it begins with one.
    return R"(Usage: brindle-flash [OPTION]... -p PORT [-p PORT]... FIRMWARE
       brindle-flash [OPTION]... -p PORT [-p PORT]... --factory-reset
       brindle-flash --station [OPTION]... -p PATTERN [-p PATTERN]... FIRMWARE|--factory-reset
       brindle-flash --list-ports [--json]
Flashes FIRMWARE into the device on each PORT through its bootloader, or restores each
device's factory state, exactly as the window does, and exits. Several ports are flashed at
once, each with its own engine. What FIRMWARE holds is told from its content: Intel HEX and
Motorola S-record are read into the image they describe (from the lowest address, gaps filled
with 0xFF, every checksum checked); an ELF file or an archive (zip, gzip, xz, 7z, tar) is
refused; any other file is sent as raw bytes.

Options:
  -p, --port PORT      a port; repeat it for several. PORT is a device path (/dev/ttyUSB0, a
                       pseudo-terminal such as /dev/pts/3, or a bare ttyUSB0), a choice text or
                       line as --list-ports prints it, or an identity that survives renumbering:
                         usb:VID:PID      the one port with that USB id (hexadecimal)
                         usb:VID:PID:N    exactly N ports with that USB id
                         usb:VID:PID:all  every port with that USB id
                         serial:SERIAL    the one port with that USB serial number
                       or a port on a serial server (an IPv6 address in brackets, [::1]):
                         rfc2217://HOST:PORT  RFC 2217, which sets the line rate
                         socket://HOST:PORT   raw TCP, on the line rate the server sets
                       A selector that matches no port, or not as many as it asks for, is
                       refused with the candidates.
)" + rate_help() +
           R"(
      --factory-reset  restore the factory state instead of flashing
      --raw            send FIRMWARE's bytes as they are, whatever the file holds
      --expect-sha256 HEX  refuse, before any port is touched, an image whose SHA-256 is not
                       HEX (the image as sent, as the log shows it: for a raw file the file's)
      --list-ports     print the ports the window offers, one a line: the choice text, then
                       its usb: and serial: selectors; with --json every detail of each
      --package-pause MS  the pause after each package, counted from when the package is
                       handed to the port (default )" +
           std::to_string(kPackagePause.count()) + R"(, what the bootloader expects); a shorter
                       one only for bootloaders known to accept it
      --log-file PATH  append the whole time-stamped log of every port to PATH, the port named
                       on each line; PATH is a regular file (or a device such as /dev/null),
                       never the firmware file, the file standard output or error goes to, a
                       FIFO or a terminal
      --station        wait for devices until SIGINT, SIGTERM or SIGQUIT, and flash each device
                       as it is plugged in, several at once. Each -p is a selector (usb:VID:PID:all
                       every port with that USB id, serial:SERIAL) or a path, with wildcards if
                       need be (-p '/dev/serial/by-id/usb-FTDI_*'), looked at ten times a
                       second. A port is flashed once it has been present for half a second
                       without a break (a bouncing plug settles first), and again only after it
                       was seen gone after its operation ended, then present and settled again
                       (or holds a device with another USB serial number); a device that failed
                       too. What a port does while its device is flashed starts nothing. A
                       FIRMWARE that no device could take is refused before the station waits
      --halt-after N   in a station, take no new device after N devices in a row failed, and
                       say why (default 3; 0: never); the devices in progress finish
      --scan-serial    in a station, ask for each new device's unit serial before it is
                       flashed (a barcode scanner types it and Enter): on a terminal naming the
                       port, otherwise the next line of standard input, in the order the
                       devices came. Once standard input has ended, a device that waits for a
                       serial ends the station as a first stop does
      --record FILE    append a row for each device as it ends: time (ISO 8601 with the zone),
                       host, version, port, USB serial number and identity, operation, image,
                       its bytes and SHA-256, rate, outcome, exit status, reason, seconds, then
                       the unit's serial, operator, work order, bytes the device acknowledged,
                       the engine's own outcome and the image's absolute path. CSV with a header
                       row when FILE is new, or JSON lines when FILE ends in ".jsonl". Each row
                       is written whole or not at all, under a lock other runs respect; FILE is
                       opened by its name for each row (made again if it was moved away), a
                       torn last row left by a crash is closed first, and rows the file does not
                       take wait until it does. FILE is refused as the log file would be, when it
                       is the log file, and when it is CSV with other columns than these
      --operator NAME  the operator's name, in every row of --record
      --work-order ID  the work order the devices are flashed for, in every row of --record
      --json           also write one JSON object a line on standard output for every log
                       line ("log"), status ("status"), progress step ("progress") and the end
                       of each port ("result", with "exit_code", "outcome" and "message", and
                       "sha256" and "image_bytes" of the image read), each with its "port"; a
                       "summary" of the run comes last
  -v, --verbose        show every package's line on a terminal too
  -q, --quiet          print nothing but the reason of a failure
  -h, --help           show this help and exit
      --version        show the version and exit

The log goes to standard error as the window shows it, "[HH:MM:SS] message" (with several ports
"[HH:MM:SS] PORT: message"), coloured when standard error is a terminal, with a progress line
per port (packages, bytes, rate, time left) there; the per-package lines hide behind it unless
-v. With several ports a table of each port's outcome, bytes, seconds, image SHA-256 and reason
ends the run.
A station keeps a line per port in progress and a tally (in progress, completed, failed, waiting
to be unplugged) at the foot of a terminal, names each device's outcome as it ends, and ends with
the table of every device and the signal's note of the devices it cut short; its exit status is
that of its most serious failure, 0 when every device completed or none came. In a station the
first Ctrl+C (SIGINT), SIGTERM or SIGQUIT takes no new device and lets those in progress finish
("finishing 2 devices; stop again to cut them"); a second cuts them as below.
An operation gives up when nothing has made progress for )" +
           stall + R"( seconds; time in which the program was stopped
(Ctrl+Z) or the machine slept does not count. Ctrl+C (SIGINT), SIGTERM or SIGQUIT stops every
port's operation (a station's at the second) as the window's Done does, closes the ports and exits. SIGHUP (the terminal
went away) stops nothing: the operations go on to their ends, with the exit status theirs.

Exit status:
  0    the device completed the operation
  1    an error during the operation (the line or the device failed)
  2    bad usage or input: unknown option, bad rate, a port selector that matches no port or
       too many, a serial server's address that is none, or a firmware file that is missing,
       cannot be looked up, is no regular file (a folder, FIFO or device), is empty or too
       large, holds a damaged record, or is an ELF file or an archive, or an image other than
       --expect-sha256 names
  3    the port could not be opened (missing, busy, no permission, or not a serial line:
       a regular file, /dev/null, the terminal brindle-flash runs in), or a serial server
       could not be reached or did not set the line as asked
  4    no answer from the bootloader: the boot requests and their retries went unanswered
  5    time-out: no progress for )" +
           stall + R"( seconds, or the operation's )" + limit + R"( ran out
  6    every device completed, but the log file or the record could not be written whole
       (disk full)
  130  interrupted by SIGINT, SIGTERM or SIGQUIT (even after the device acknowledged the
       install: the message and the JSON result's "bytes" say how far it came)
With several ports: 0 when every device completed, otherwise the most serious failure's,
from the most serious down: 130, 2, 1, 5, 4, 3, then 6.
A closed standard output or error (a reader such as head that left) stops only that output:
the operations go on to their ends and the exit status is theirs. NO_COLOR turns the colours
off, TERM=dumb the colours and the progress lines.
)";
}

}  // namespace brindle::cli
