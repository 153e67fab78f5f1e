/*
 * Runs a byte-at-a-time state machine over what the server sends, sorting it into line data,
 * negotiation answers and COM-PORT-OPTION content, and builds the escaped frames for the other
 * direction. The state lives in members, so a command cut between two feed() calls resumes where
 * it stopped. Nothing here sends: the caller passes on what opening() returns and what lands in
 * answers. opening() goes before the first feed(), so that the server's replies find their options
 * marked as asked.
 */
#include "port/server/telnet_reader.h"

namespace brindle::telnet {
namespace {

// COM_PORT_OPTION is taken on our side only: a server's DO for it is agreed to, its WILL is
// answered with DONT.
bool ours_taken(std::uint8_t option) {
    return option == BINARY || option == SUPPRESS_GO_AHEAD || option == COM_PORT_OPTION;
}

bool theirs_taken(std::uint8_t option) {
    return option == BINARY || option == SUPPRESS_GO_AHEAD;
}

void answer(Received& what, std::uint8_t verb, std::uint8_t option) {
    what.answers.insert(what.answers.end(), {IAC, verb, option});
}

}  // namespace

std::vector<std::uint8_t> escape_iac(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> escaped;
    // Room for one doubled byte in 64 plus 8 spare, so 640 bytes reserve 658; data richer in IACs
    // only costs a reallocation.
    escaped.reserve(data.size() + data.size() / 64 + 8);
    for (const std::uint8_t byte : data) {
        escaped.push_back(byte);
        if (byte == IAC) {
            escaped.push_back(IAC);
        }
    }
    return escaped;
}

std::vector<std::uint8_t> com_port_command(std::uint8_t command,
                                           std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> frame{IAC, SB, COM_PORT_OPTION, command};
    // Only the value is escaped, since the frame's own IACs must stay single to be read as
    // commands. Command 1 with value FF becomes FF FA 2C 01 FF FF FF F0.
    const std::vector<std::uint8_t> escaped = escape_iac(value);
    frame.insert(frame.end(), escaped.begin(), escaped.end());
    frame.insert(frame.end(), {IAC, SE});
    return frame;
}

std::vector<std::uint8_t> TelnetReader::opening() {
    ours_[BINARY] = OptionState::asked;
    theirs_[BINARY] = OptionState::asked;
    ours_[COM_PORT_OPTION] = OptionState::asked;
    return {IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, COM_PORT_OPTION};
}

void TelnetReader::feed(std::span<const std::uint8_t> bytes, Received& what) {
    for (const std::uint8_t byte : bytes) {
        switch (step_) {
            case Step::data:
                if (byte == IAC) {
                    step_ = Step::command;
                } else {
                    what.data.push_back(byte);
                }
                break;
            case Step::command:
                // The default way out of a command; the branches for longer sequences override it
                // below.
                step_ = Step::data;
                if (byte == IAC) {
                    what.data.push_back(IAC);
                } else if (byte >= WILL) {
                    // Only 251 to 254 get here, WILL, WONT, DO and DONT, because 255 was handled
                    // above.
                    verb_ = byte;
                    step_ = Step::option;
                } else if (byte == SB) {
                    step_ = Step::sub_option;
                }
                // Every other command (NOP, DM, GA, ...) says nothing about the line: dropped.
                break;
            case Step::option:
                negotiate(verb_, byte, what);
                step_ = Step::data;
                break;
            case Step::sub_option:
                sub_option_ = byte;
                // An abandoned subnegotiation leaves its bytes behind, so the content and the flag
                // are reset at each start.
                sub_content_.clear();
                sub_overflow_ = false;
                step_ = Step::sub_content;
                break;
            case Step::sub_content:
                if (byte == IAC) {
                    step_ = Step::sub_command;
                } else if (sub_content_.size() < kMaxSubnegotiation) {
                    sub_content_.push_back(byte);
                } else {
                    // Reading goes on to the closing IAC SE to stay in step with the stream, but
                    // the content is then discarded whole, never passed on cut short.
                    sub_overflow_ = true;
                }
                break;
            case Step::sub_command:
                if (byte == IAC) {
                    if (sub_content_.size() < kMaxSubnegotiation) {
                        sub_content_.push_back(IAC);
                    } else {
                        sub_overflow_ = true;
                    }
                    step_ = Step::sub_content;
                } else if (byte == SE) {
                    end_subnegotiation(what);
                    step_ = Step::data;
                } else {
                    // A command inside a subnegotiation ends it unread; the command counts.
                    step_ = Step::command;
                    // The same byte is read again as a command, so IAC WILL here still negotiates.
                    // The recursion is one level deep, as the command step never calls feed().
                    feed(std::span(&byte, 1), what);
                }
                break;
        }
    }
}

void TelnetReader::negotiate(std::uint8_t verb, std::uint8_t option, Received& what) {
    const bool about_ours = verb == DO || verb == DONT;
    // DO and DONT speak of our options, WILL and WONT of the server's. An 8-bit option always fits
    // the 256 entries.
    OptionState& state = about_ours ? ours_[option] : theirs_[option];
    const bool taken = about_ours ? ours_taken(option) : theirs_taken(option);
    const std::uint8_t agree = about_ours ? WILL : DO;
    const std::uint8_t refuse = about_ours ? WONT : DONT;
    if (verb == DO || verb == WILL) {
        if (!taken) {
            answer(what, refuse, option);
        } else if (state == OptionState::off) {
            state = OptionState::on;
            answer(what, agree, option);
        } else {
            // Reached from asked or on. After opening(), the server's DO BINARY answers our WILL,
            // so the state changes and nothing is sent back.
            state = OptionState::on;
        }
        return;
    }
    // DONT or WONT: the option is off, and an option that was on says so once.
    if (state == OptionState::on) {
        // From asked, the refusal only answers our request and the state goes to off in silence.
        answer(what, refuse, option);
    }
    state = OptionState::off;
}

void TelnetReader::end_subnegotiation(Received& what) {
    // Content without even a command byte is dropped, so each entry in com_port has at least one
    // byte.
    if (sub_option_ == COM_PORT_OPTION && !sub_overflow_ && !sub_content_.empty()) {
        what.com_port.push_back(sub_content_);
    }
}

}  // namespace brindle::telnet
