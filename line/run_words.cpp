/*
 * Turns the words of a command line into a RunWords in two steps. take_run_word is called for each
 * option and stores its value, or notes in WordsGiven what can be judged only when everything has
 * been read. finish_run_words then settles the operation, checks operands, ports and rate, and
 * fills in what depends on them. run_choices copies the finished words for an operation, so it
 * comes last. A value that cannot be taken is raised as WordRefused, worded for the person who
 * typed it.
 */
#include "line/run_words.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace brindle {
namespace {

// The failures in a row after which a station halts: 0 (never) to 1000.
int halt_after_of(const std::string& text) {
    constexpr int kMost = 1000;
    int count = -1;
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that is no digit, so "12x" is caught by stop != end;
    // "-3" parses and falls to the range check, and a number too large for an int comes back as an
    // error.
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (text.empty() || error != std::errc() || stop != end || count < 0 || count > kMost) {
        throw WordRefused("--halt-after takes a number of devices from 0 (never) to " +
                          std::to_string(kMost) + ", not '" + text + "'");
    }
    return count;
}

// 64 hexadecimal digits, in lower case as sha256sum prints them.
std::string sha256_of(const std::string& text) {
    std::string digest = text;
    for (char& c : digest) {
        // tolower is undefined for a negative char, which a byte above 127 may be; hence the cast
        // to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
        throw WordRefused(
            "--expect-sha256 takes the image's SHA-256 as 64 hexadecimal digits, not '" + text +
            "'");
    }
    return digest;
}

// The value, refused when empty: what names it says what was wanted.
std::string named(const std::string& value, const char* refusal) {
    // An empty value must not be stored: in RunWords an empty string means the word was not given,
    // so the request would be dropped without a word.
    if (value.empty()) {
        throw WordRefused(refusal);
    }
    return value;
}

}  // namespace

std::string rate_list() {
    std::string list;
    for (const int rate : SUPPORTED_RATES) {
        list += (list.empty() ? "" : ", ") + std::to_string(rate);
    }
    return list;
}

bool take_run_word(std::string_view option, const WordValue& value, RunWords& words,
                   WordsGiven& given) {
    if (option == "-p" || option == "--port") {
        // Each -p adds a port. An empty one is kept for now, so that finish_run_words can say
        // which of them it was.
        words.ports.push_back(value.value());
    } else if (option == "-b" || option == "--baud") {
        // Only the text is kept, and a later -b replaces it; finish_run_words parses the one that
        // remains.
        given.rate = value.value();
        given.rate_given = true;
    } else if (option == "--factory-reset") {
        value.no_value();
        given.factory_reset = true;
    } else if (option == "--record") {
        words.record_file = named(value.value(), "--record needs a file name");
    } else if (option == "--operator") {
        words.operator_name = named(value.value(), "--operator needs a name");
    } else if (option == "--work-order") {
        words.work_order = named(value.value(), "--work-order needs an identifier");
    } else if (option == "--halt-after") {
        words.halt_after = halt_after_of(value.value());
        given.halt_after = true;
    } else if (option == "--scan-serial") {
        value.no_value();
        words.scan_serial = true;
    } else if (option == "--expect-sha256") {
        // Two images expected at once: which one is right is not the tool's guess.
        const std::string digest = sha256_of(value.value());
        // The same digest given twice passes, even in different case, since both are in lower case
        // by now.
        if (!words.expect_sha256.empty() && digest != words.expect_sha256) {
            throw WordRefused("--expect-sha256 is given twice with different digests (" +
                              words.expect_sha256 + " and " + digest +
                              "): name the one image expected");
        }
        words.expect_sha256 = digest;
    } else {
        // Nothing has been changed or read from value, so the front end can try the option as one
        // of its own.
        return false;
    }
    return true;
}

void finish_run_words(RunWords& words, const WordsGiven& given, WordsFront front) {
    // Decided from the flag and not while reading, so --factory-reset may stand before or after
    // the other words.
    words.operation = given.factory_reset ? OperationKind::factory_reset : OperationKind::flash;
    const std::vector<std::string>& operands = given.operands;
    if (!sends_image(words.operation)) {
        if (!operands.empty()) {
            throw WordRefused("--factory-reset takes no FIRMWARE (a reset sends no image)");
        }
        // A digest with no image to compare it to would promise a check that never takes place, so
        // it is refused and not ignored.
        if (!words.expect_sha256.empty()) {
            throw WordRefused(
                "--expect-sha256 is for a FIRMWARE file; a factory reset sends no "
                "image");
        }
    } else {
        if (operands.empty()) {
            throw WordRefused(std::string("no FIRMWARE file given (or --factory-reset") +
                              (front.lists_ports ? ", or --list-ports)" : ")"));
        }
        if (operands.size() > 1) {
            throw WordRefused("one FIRMWARE file at a time, not " +
                              std::to_string(operands.size()));
        }
        words.firmware = operands.front();
    }
    // The command line lists the ports the window offers, whichever front end asks.
    const std::string listing = "brindle-flash --list-ports shows them";
    if (words.ports.empty()) {
        throw WordRefused("no port given: name one with -p (" + listing + ")");
    }
    // The first empty port is named by its place, counted from 1: of "a", "" and "b" the refusal
    // says port 2 of the 3 given.
    const auto empty = std::find(words.ports.begin(), words.ports.end(), "");
    if (empty != words.ports.end()) {
        const auto count = words.ports.size();
        throw WordRefused((count == 1
                               ? std::string("the port given is empty")
                               : "port " + std::to_string(empty - words.ports.begin() + 1) +
                                     " of the " + std::to_string(count) + " given is empty") +
                          " (-p ''): name a port (" + listing + ")");
    }
    // Without a -b the text is still that of a default LineRate, so both cases take this one path.
    const std::optional<LineRate> offered = LineRate::parse(given.rate);
    if (!offered) {
        throw WordRefused("unsupported rate '" + given.rate + "': choose one of " + rate_list());
    }
    words.rate = *offered;
}

OperatorChoices run_choices(const RunWords& words) {
    // Rate, firmware and operation are final only after finish_run_words; before it they still
    // hold their defaults.
    OperatorChoices choices;
    choices.rate = words.rate;
    choices.firmware_path = words.firmware;
    choices.operation = words.operation;
    choices.expected_sha256 = words.expect_sha256;
    return choices;
}

}  // namespace brindle
