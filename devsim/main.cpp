// brindle-devsim: a simulated bootloader device on a pseudo-terminal, for trying the flasher
// without a device on the desk.
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_format.h"
#include "build_info.h"
#include "devsim/simulated_device.h"
#include "protocol/constants.h"

namespace {

using brindle::devsim::Faults;
using brindle::devsim::Frame;
using brindle::devsim::FrameKind;
using brindle::devsim::Record;
using brindle::devsim::SimulatedDevice;

// Printed as it stands by --help. parse_options compares option names by hand, so a new option
// needs a line here and a branch there.
constexpr const char* kHelp = R"(Usage: brindle-devsim [OPTION]...
Simulates the device's bootloader on a pseudo-terminal, so that brindle-flash and brindle-gui can
be tried and tested without a device. Prints the path of its port (open that in the flasher),
then one line per frame, per protocol error and per completed operation, until interrupted
(Ctrl+C or SIGTERM, exit status 0).

By default the device answers every boot request it receives, at any time, and starts its
exchange afresh, as a real bootloader may.

Options:
K counts packages from 1, MS is milliseconds, N a number of bytes, CODE a reply code from 0x32
to 0x36.
  --line-rate              hold each reply until the bytes before it would have crossed a real
                           line at the rate the tool set (10 bits a byte), plus the turnaround
  --turnaround MS          time the device takes to answer each package (default 0)
  --busy-after-first-package MS
                           do not hear a package that starts within MS of the start of package 1
                           (a bootloader still erasing, say): it is an error and goes unanswered
  --silent                 never answer
  --answer-boot-from K     answer boot requests only from the K-th one on (default 1)
  --ignore-boot-during-transfer
                           kinder: ignore boot requests once a transfer or a reset is under way,
                           until EXIT_BOOT or 1.5 s without another frame
  --drop-ack K             drop the answer to package K, once
  --duplicate-ack K        answer package K twice
  --split-replies          write each reply in two writes...
  --split-pause MS         ...this far apart (default 20)
  --stray-bytes N          write N bytes of noise before each reply, in the same write
  --extra-bytes N          append N bytes after each 3-byte reply
  --noise-byte CODE        the value of stray and extra bytes (default 0x00)
  --stray-lead MS          write the stray bytes this long before their reply, on their own
  --hold-reply CODE:MS     hold the first reply with this code for MS before it goes out
  --inject-reply CODE:CODE
                           write a reply of the first code just before the first reply of the
                           second, in the same write
  --replies-together       write each reply in one write with the next (one with no follower
                           within 200 ms goes alone)
  --vanish-after K         answer package K, then close the device's side of the line as soon
                           as the flasher writes again
  --stop-reading-after K   answer package K, then stop reading, so the tool's writes block
  --expect FILE            compare the image of each flash with FILE
  --quiet                  print only errors and completed operations, not every frame
  -h, --help               show this help and exit
      --version            show the version and the source revision and exit
)";

// Written by the signal handler and polled by serve's loop; volatile std::sig_atomic_t is a type
// that a handler may write portably.
volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_signal(int) {
    stop_requested = 1;
}

struct Options {
    Faults faults;
    std::optional<std::string> expect;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Thrown for a wrong command line. It does not derive from std::exception, so main tells it apart
// with a catch of its own and exits with 2 instead of 1.
struct UsageError {
    std::string text;
};

// A decimal number from 0 up, within int's range. from_chars stops at the first character that is
// no digit, so the check of end refuses "12ms"; error covers empty text and overflow, and "-5"
// parses but fails the sign check.
int parse_number(std::string_view option, std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
        throw UsageError{"invalid value '" + std::string(text) + "' for " + std::string(option)};
    }
    return value;
}

int parse_code(std::string_view option, std::string_view text) {
    int value = 0;
    // from_chars does not know the 0x prefix even in base 16: left in, it would read the 0 and
    // stop at the x. So "0x32" and "32" both give 50, while "0X32" is refused at the X.
    const std::string_view digits = text.starts_with("0x") ? text.substr(2) : text;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // A code is one byte, so 0x100 is refused.
    if (error != std::errc{} || end != digits.data() + digits.size() || value > 0xFF) {
        throw UsageError{"invalid code '" + std::string(text) + "' for " + std::string(option)};
    }
    return value;
}

// "A:B" as its two halves.
std::pair<std::string_view, std::string_view> split_pair(std::string_view option,
                                                         std::string_view text) {
    // The first colon divides: "0x33:250" gives "0x33" and "250". The halves are views into text,
    // and an empty one is left for the number parsers to refuse.
    const auto colon = text.find(':');
    if (colon == text.npos) {
        throw UsageError{"expected A:B for " + std::string(option) + ", got '" + std::string(text) +
                         "'"};
    }
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// Goes once through the arguments and throws UsageError at the first one it cannot use. --help and
// --version just set a flag, so a wrong option after them is still an error; an option given twice
// keeps its last value.
Options parse_options(int argc, char** argv) {
    Options options;
    Faults& faults = options.faults;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inline_value;
        // "--turnaround=5" is cut at its first equals sign into the name, which the comparisons
        // and messages below use, and the value. Single-dash arguments are left whole.
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            inline_value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        // The option's value: the part after the equals sign, or else the next argument, whatever
        // it looks like. Taking the next one advances i, so a branch must not call this twice, and
        // options without a value do not call it.
        const auto value = [&]() -> std::string_view {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= argc) {
                throw UsageError{"option " + std::string(arg) + " needs a value"};
            }
            return argv[++i];
        };
        const auto count = [&] { return parse_number(arg, value()); };
        const auto bytes = [&] { return static_cast<std::size_t>(parse_number(arg, value())); };
        const auto millis = [&] { return std::chrono::milliseconds(parse_number(arg, value())); };

        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--line-rate") {
            faults.line_rate = true;
        } else if (arg == "--turnaround") {
            faults.turnaround = millis();
        } else if (arg == "--busy-after-first-package") {
            faults.busy_after_first_package = millis();
        } else if (arg == "--silent") {
            faults.silent = true;
        } else if (arg == "--answer-boot-from") {
            faults.answer_boot_from = count();
        } else if (arg == "--drop-ack") {
            faults.drop_ack_of_package = count();
        } else if (arg == "--duplicate-ack") {
            faults.duplicate_ack_of_package = count();
        } else if (arg == "--split-replies") {
            faults.split_replies = true;
        } else if (arg == "--split-pause") {
            faults.split_pause = millis();
        } else if (arg == "--stray-bytes") {
            faults.stray_bytes_before_reply = bytes();
        } else if (arg == "--extra-bytes") {
            faults.reply_extra_bytes = bytes();
        } else if (arg == "--ignore-boot-during-transfer") {
            faults.ignore_boot_during_transfer = true;
        } else if (arg == "--noise-byte") {
            faults.noise_byte = static_cast<std::uint8_t>(parse_code(arg, value()));
        } else if (arg == "--stray-lead") {
            faults.stray_lead = millis();
        } else if (arg == "--hold-reply") {
            // value() is called once and its text then split. The code is read as hexadecimal and
            // the pause as decimal: "0x33:250" holds the first 0x33 reply for 250 ms.
            const auto [code, pause] = split_pair(arg, value());
            faults.hold_first_reply = parse_code(arg, code);
            faults.hold_for = std::chrono::milliseconds(parse_number(arg, pause));
        } else if (arg == "--inject-reply") {
            const auto [code, before] = split_pair(arg, value());
            faults.inject_reply = parse_code(arg, code);
            faults.inject_before = parse_code(arg, before);
        } else if (arg == "--replies-together") {
            faults.replies_together = true;
        } else if (arg == "--vanish-after") {
            faults.vanish_after_package = count();
        } else if (arg == "--stop-reading-after") {
            faults.stop_reading_after_package = count();
        } else if (arg == "--expect") {
            options.expect = std::string(value());
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else {
            throw UsageError{"unknown option " + std::string(arg)};
        }
    }
    return options;
}

// "HH:MM:SS.mmm": finer than the tool's own stamps, so that the device's lines order its replies.
std::string time_stamp() {
    // One reading of the clock serves both parts, so the seconds and the fraction belong to the
    // same moment.
    const auto now = std::chrono::system_clock::now();
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // Room for ".999" and its terminator, with some to spare; %03d keeps the leading zeros, so 7
    // ms prints as ".007".
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    return brindle::time_of_day(now) + fraction;
}

// std::endl flushes, so a program that reads this through a pipe gets the line at once.
void say(const std::string& line) {
    std::cout << '[' << time_stamp() << "] " << line << std::endl;
}

std::string describe(const Frame& frame) {
    // A package's bytes must be the whole frame: the head and the CRC are taken off to give the
    // payload's length, and fewer bytes than those two would wrap the unsigned difference.
    if (frame.kind == FrameKind::Package) {
        return "package " + std::to_string(frame.package_index) + ": " +
               std::to_string(frame.bytes.size() - brindle::PACKAGE_HEAD_SIZE - brindle::CRC_SIZE) +
               " bytes";
    }
    return to_string(frame.kind);
}

std::string compare_image(const std::vector<std::uint8_t>& got,
                          const std::vector<std::uint8_t>& want, const std::string& file) {
    if (got == want) {
        return "image matches " + file;
    }
    // With both ends given, mismatch stops at the end of the shorter image: if 100 bytes came, 120
    // were expected and the 100 agree, the first difference is at byte 100, counted from 0.
    const auto [at, unused] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    std::ostringstream text;
    text << "image differs from " << file << ": " << got.size() << " bytes received, "
         << want.size() << " expected, first difference at byte " << (at - got.begin());
    return text.str();
}

// What has happened since the last completed operation.
struct Tally {
    int packages = 0;
    std::size_t errors = 0;
    bool factory_reset = false;
    std::set<int> rates;  // the line's rates the frames came at
};

// "line at 921600 baud", "line at 9600 and 921600 baud".
std::string rates_text(const std::set<int>& rates) {
    std::string text;
    // The set holds a rate once and in rising order, whatever order the frames came in, so 921600
    // then 9600 reads "9600 and 921600".
    for (const int rate : rates) {
        text +=
            (text.empty() ? "" : " and ") + (rate == 0 ? "an unknown rate" : std::to_string(rate));
    }
    return "line at " + text + " baud";
}

// Runs the device and prints what its record gains, look by look, until a signal comes.
// frames_seen, errors_seen and operations_seen mark how much of the record has been taken: with 4
// frames seen and 6 recorded, the next look copies the last 2. Returns 0 after a signal and 1 if
// the expected image cannot be opened; other failures leave as exceptions for main.
int serve(const Options& options) {
    std::optional<std::vector<std::uint8_t>> expected;
    // Read before the device exists, so a wrong path ends the program before a port is announced.
    if (options.expect) {
        std::ifstream file(*options.expect, std::ios::binary);
        if (!file) {
            std::cerr << "brindle-devsim: cannot read " << *options.expect << '\n';
            return 1;
        }
        expected.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // In place before the port's path is printed, so a script that has read the path can already
    // stop the program with SIGTERM and get status 0.
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    SimulatedDevice device(options.faults);
    // The path stands alone on its line, without a time stamp, and is flushed, so a caller can
    // read it and open the port.
    std::cout << device.port_path() << std::endl;

    std::size_t frames_seen = 0;
    std::size_t errors_seen = 0;
    int operations_seen = 0;
    Tally tally;
    while (stop_requested == 0) {
        std::vector<Frame> new_frames;
        std::vector<std::string> new_errors;
        std::vector<std::size_t> frames_before;
        int completed = operations_seen;
        // Take what is new while the device holds its record still; the short deadline is only
        // there to notice a signal.
        device.wait_for(
            [&](const Record& record) {
                // assign replaces what was copied before, so the result is right however often
                // wait_for calls this. The printing below works on these copies, after the
                // device's record is let go.
                new_frames.assign(record.frames.begin() + static_cast<std::ptrdiff_t>(frames_seen),
                                  record.frames.end());
                new_errors.assign(record.errors.begin() + static_cast<std::ptrdiff_t>(errors_seen),
                                  record.errors.end());
                // Runs parallel to new_errors: for an error, the number of frames found before it.
                frames_before.assign(
                    record.frames_before_error.begin() + static_cast<std::ptrdiff_t>(errors_seen),
                    record.frames_before_error.end());
                completed = record.completed_operations;
                return !new_frames.empty() || !new_errors.empty() || completed > operations_seen;
            },
            std::chrono::milliseconds(200));
        // Frames and errors in the order they were found.
        std::size_t next_error = 0;
        // Prints the errors found by the time frame_number frames were in. With 4 frames seen, two
        // new ones and an error whose count is 5, the call before frame 5 holds it back and the
        // call before frame 6 prints it. next_error carries on between calls, so no error is
        // printed twice.
        const auto errors_up_to = [&](std::size_t frame_number) {
            for (; next_error < new_errors.size() && frames_before[next_error] <= frame_number;
                 ++next_error) {
                say("error: " + new_errors[next_error]);
            }
        };
        for (const Frame& frame : new_frames) {
            errors_up_to(frames_seen);
            ++frames_seen;
            tally.packages += frame.kind == FrameKind::Package ? 1 : 0;
            tally.factory_reset = tally.factory_reset || frame.kind == FrameKind::FactoryReset;
            tally.rates.insert(frame.baud);
            if (!options.quiet) {
                say(describe(frame));
            }
        }
        errors_up_to(frames_seen);
        errors_seen += new_errors.size();
        tally.errors += new_errors.size();
        for (; operations_seen < completed; ++operations_seen) {
            std::string line = "operation " + std::to_string(operations_seen + 1) + " complete: ";
            if (tally.factory_reset) {
                line += "factory reset";
            } else {
                const auto image = device.updated_image();
                line += "flash, " + std::to_string(tally.packages) + " packages, " +
                        std::to_string(image.size()) + " bytes";
                if (expected) {
                    line += ", " + compare_image(image, *expected, *options.expect);
                }
            }
            say(line + ", " + rates_text(tally.rates) + ", " + std::to_string(tally.errors) +
                (tally.errors == 1 ? " error" : " errors"));
            // Starts the count for the next operation; errors found between two operations thus go
            // to the later one.
            tally = {};
        }
    }
    return 0;
}

}  // namespace

// Exit status 0 after help, version or a signal, 2 for a wrong command line, 1 for other failures.
// The whole line is parsed before help is looked at, and help wins over version if both are given.
int main(int argc, char** argv) {
    try {
        const Options options = parse_options(argc, argv);
        if (options.help) {
            std::cout << kHelp;
            return 0;
        }
        if (options.version) {
            std::cout << "brindle-devsim " << brindle::kVersion << " (revision "
                      << brindle::kRevision << ")\n";
            return 0;
        }
        return serve(options);
    } catch (const UsageError& error) {
        std::cerr << "brindle-devsim: " << error.text << "\nTry 'brindle-devsim --help'.\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "brindle-devsim: " << error.what() << '\n';
        return 1;
    }
}
