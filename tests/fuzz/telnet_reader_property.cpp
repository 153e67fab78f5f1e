/*
 * Checks TelnetReader against streams whose right result is known beforehand. A script is turned
 * into wire bytes together with the data and subnegotiations they should yield, and one read of
 * the whole wire is compared with that. A raw stream has no such expectation, so only the general
 * rules apply to it: a bound on the data and well-formed answers. Finally the same wire is read
 * again in smaller pieces, which must change nothing.
 */
#include "tests/fuzz/telnet_reader_property.h"

#include <algorithm>
#include <vector>

#include "port/server/telnet_reader.h"

namespace brindle::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// A stream built from a script, with what the reader must find in it.
struct Script {
    // What the reader is fed; the two fields below are what it should give back, with doubled IACs
    // made single again.
    Bytes wire;
    Bytes line;
    std::vector<Bytes> com_port;
};

// Reads the script's steps; a step cut short by the end of the input ends it.
Script build(std::span<const std::uint8_t> steps) {
    Script script;
    std::size_t at = 0;
    // Leaves byte untouched and returns false once the steps are used up.
    const auto next = [&](std::uint8_t& byte) {
        if (at >= steps.size()) {
            return false;
        }
        byte = steps[at++];
        return true;
    };
    // Takes fewer bytes when fewer are left: a count of 10 with 3 remaining gives 3, and the step
    // is still built from those.
    const auto take = [&](std::size_t count) {
        const std::size_t taken = std::min(count, steps.size() - at);
        const auto bytes = steps.subspan(at, taken);
        at += taken;
        return Bytes(bytes.begin(), bytes.end());
    };
    std::uint8_t tag = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    // A step needs a tag and a first operand, so a lone byte at the end adds nothing.
    while (next(tag) && next(first)) {
        switch (tag % 4) {
            case 0: {
                const Bytes line = take(first);
                const Bytes escaped = escape_iac(line);
                script.line.insert(script.line.end(), line.begin(), line.end());
                script.wire.insert(script.wire.end(), escaped.begin(), escaped.end());
                break;
            }
            case 1:
                // Returning before anything is written keeps half a negotiation off the wire.
                if (!next(second)) {
                    return script;
                }
                // The remainder picks one of the four verbs that follow each other from WILL:
                // first = 6 gives WILL + 2, which is DO.
                script.wire.insert(script.wire.end(),
                                   {IAC, static_cast<std::uint8_t>(WILL + first % 4), second});
                break;
            case 2: {
                if (!next(second)) {
                    return script;
                }
                const Bytes content = take(second);
                const Bytes escaped = escape_iac(content);
                script.wire.insert(script.wire.end(), {IAC, SB, first});
                script.wire.insert(script.wire.end(), escaped.begin(), escaped.end());
                script.wire.insert(script.wire.end(), {IAC, SE});
                // Other options and empty contents still go on the wire but are not expected back.
                // The content is stored unescaped, as the reader should report it.
                if (first == COM_PORT_OPTION && !content.empty()) {
                    script.com_port.push_back(content);
                }
                break;
            }
            // The codes run from 241 to 249 (first = 10 gives 242), stopping short of SB at 250,
            // which would open a subnegotiation.
            default:
                // NOP to GA: commands with no operand.
                script.wire.insert(script.wire.end(),
                                   {IAC, static_cast<std::uint8_t>(241 + first % 9)});
                break;
        }
    }
    return script;
}

// Feeds wire to a fresh reader in pieces of cut bytes, the last one shorter if need be. cut must
// be at least 1, or the loop would not advance; both calls see to that.
Received read(std::span<const std::uint8_t> wire, std::size_t cut) {
    TelnetReader reader;
    reader.opening();
    Received what;
    for (std::size_t at = 0; at < wire.size(); at += cut) {
        reader.feed(wire.subspan(at, std::min(cut, wire.size() - at)), what);
    }
    return what;
}

// Why the answers are not whole commands that take only the options the client uses.
std::string answers_fault(const Bytes& answers) {
    // An answer is three bytes, IAC, verb and option, so any other total means one was cut short.
    if (answers.size() % 3 != 0) {
        return "answers of " + std::to_string(answers.size()) + " bytes";
    }
    for (std::size_t at = 0; at < answers.size(); at += 3) {
        const std::uint8_t verb = answers[at + 1];
        const std::uint8_t option = answers[at + 2];
        if (answers[at] != IAC || verb < WILL) {
            return "an answer that is no negotiation";
        }
        const bool ours = option == BINARY || option == SUPPRESS_GO_AHEAD;
        // WILL may also name COM_PORT_OPTION, but DO may not. Refusals, WONT and DONT, pass for
        // any option.
        if ((verb == WILL && !ours && option != COM_PORT_OPTION) || (verb == DO && !ours)) {
            return "took option " + std::to_string(option);
        }
    }
    return {};
}

}  // namespace

std::string check_telnet_reader(std::span<const std::uint8_t> input) {
    if (input.empty()) {
        return {};
    }
    const bool raw = (input[0] & 1) != 0;
    // A first byte of 11 means a raw stream in reads of 5 bytes; the longest read is 127.
    const std::size_t cut = std::max<std::size_t>(input[0] >> 1, 1);
    const auto rest = input.subspan(1);
    const Script script = raw ? Script{Bytes(rest.begin(), rest.end()), {}, {}} : build(rest);

    // The whole wire goes in as a single read; the 1 only keeps cut valid when the wire is empty.
    const Received whole = read(script.wire, std::max<std::size_t>(script.wire.size(), 1));
    if (!raw) {
        if (whole.data != script.line) {
            return "the line's bytes differ from those sent: " + std::to_string(whole.data.size()) +
                   " bytes read, " + std::to_string(script.line.size()) + " sent";
        }
        if (whole.com_port != script.com_port) {
            return "COM-PORT-OPTION subnegotiations differ: " +
                   std::to_string(whole.com_port.size()) + " read, " +
                   std::to_string(script.com_port.size()) + " sent";
        }
    }
    // Undoubling and dropping commands can only shorten the stream, so this holds for raw input as
    // well.
    if (whole.data.size() > script.wire.size()) {
        return "more of the line's bytes than bytes received";
    }
    if (const std::string fault = answers_fault(whole.answers); !fault.empty()) {
        return fault;
    }
    // Single bytes put a boundary inside every sequence; cut adds boundaries at the input's own
    // spacing.
    for (const std::size_t each : {std::size_t{1}, cut}) {
        const Received cut_up = read(script.wire, each);
        if (cut_up.data != whole.data || cut_up.answers != whole.answers ||
            cut_up.com_port != whole.com_port) {
            return "reads of " + std::to_string(each) + " bytes give another result";
        }
    }
    return {};
}

}  // namespace brindle::fuzz
