/*
 * Composes the frames that ask a serial server for the wanted line settings, and judges what it
 * answers. The requests are built in one go; each answer then goes through take, which stores the
 * reported value in an optional field. An empty field means not answered yet and a differing value
 * means refused, so one setting is never both. Nothing here sends or waits: the caller moves the
 * bytes and asks for the verdict.
 */
#include "port/server/line_negotiation.h"

#include "port/server/telnet_reader.h"

namespace brindle::rfc2217 {
namespace {

// An unknown code keeps its number, so the message still shows what the server reported: 9 gives
// "parity 9".
std::string parity_name(std::uint8_t value) {
    switch (value) {
        case 1:
            return "no parity";
        case 2:
            return "odd parity";
        case 3:
            return "even parity";
        case 4:
            return "mark parity";
        case 5:
            return "space parity";
        default:
            return "parity " + std::to_string(value);
    }
}

// The value is a code and not a count: 3 stands for 1.5 stop bits.
std::string stop_bits_name(std::uint8_t value) {
    switch (value) {
        case 1:
            return "1 stop bit";
        case 2:
            return "2 stop bits";
        case 3:
            return "1.5 stop bits";
        default:
            return "stop size " + std::to_string(value);
    }
}

// Outbound and inbound codes share these names, as 2 and 15 do. The codes for no flow control, 1
// and 14, have no case because refusal asks only about other values.
std::string flow_name(std::uint8_t value) {
    switch (value) {
        case 2:
        case 15:
            return "XON/XOFF flow control";
        case 3:
        case 16:
            return "hardware (RTS/CTS) flow control";
        case 17:
            return "DCD flow control";
        case 18:
            return "DTR flow control";
        case 19:
            return "DSR flow control";
        default:
            return "flow control " + std::to_string(value);
    }
}

// The outbound and inbound ranges do not overlap, so the value alone tells which field an answer
// belongs to. Values such as 4 to 12 are in neither and are ignored.
bool is_outbound_flow(std::uint8_t value) {
    return value <= 3 || (value >= 17 && value <= 19);
}

bool is_inbound_flow(std::uint8_t value) {
    return value >= 13 && value <= 16;
}

}  // namespace

std::vector<std::uint8_t> LineNegotiation::requests() const {
    const auto rate = static_cast<std::uint32_t>(rate_.baud());
    // The rate travels as four bytes, highest first: 921600 is 0x000E1000 and goes out as 00 0E 10
    // 00.
    const std::uint8_t baud[] = {
        static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
        static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)};
    std::vector<std::uint8_t> frames;
    const auto add = [&frames](std::uint8_t command, std::span<const std::uint8_t> value) {
        const std::vector<std::uint8_t> frame = telnet::com_port_command(command, value);
        frames.insert(frames.end(), frame.begin(), frame.end());
    };
    // The data size is sent as the plain number of bits; the named variable gives the span
    // something to point at.
    const std::uint8_t eight = 8;
    add(SET_BAUDRATE, baud);
    add(SET_DATASIZE, std::span(&eight, 1));
    add(SET_PARITY, std::span(&PARITY_NONE, 1));
    add(SET_STOPSIZE, std::span(&STOPSIZE_ONE, 1));
    add(SET_CONTROL, std::span(&NO_FLOW_CONTROL, 1));
    add(SET_CONTROL, std::span(&NO_INBOUND_FLOW_CONTROL, 1));
    // The purge goes last: sent earlier, it would leave what the line brought in until the
    // settings changed.
    add(PURGE_DATA, std::span(&PURGE_RECEIVE, 1));
    return frames;
}

void LineNegotiation::take(std::span<const std::uint8_t> subnegotiation) {
    // A command needs at least one value byte, which lets the cases below read value[0] without a
    // check of their own.
    if (subnegotiation.size() < 2) {
        return;
    }
    const std::uint8_t command = subnegotiation[0];
    const std::span<const std::uint8_t> value = subnegotiation.subspan(1);
    switch (command) {
        // The answers handled here are 101 to 105; the answer to the purge, 112, falls to the
        // default.
        case SERVER_REPLY + SET_BAUDRATE:
            // A rate of any other length is dropped, so the rate still counts as unanswered.
            if (value.size() == 4) {
                baud_ = static_cast<std::uint32_t>(value[0]) << 24 |
                        static_cast<std::uint32_t>(value[1]) << 16 |
                        static_cast<std::uint32_t>(value[2]) << 8 | value[3];
            }
            break;
        case SERVER_REPLY + SET_DATASIZE:
            data_bits_ = value[0];
            break;
        case SERVER_REPLY + SET_PARITY:
            parity_ = value[0];
            break;
        case SERVER_REPLY + SET_STOPSIZE:
            stop_bits_ = value[0];
            break;
        case SERVER_REPLY + SET_CONTROL:
            if (is_outbound_flow(value[0])) {
                flow_ = value[0];
            } else if (is_inbound_flow(value[0])) {
                inbound_flow_ = value[0];
            }
            break;
        default:
            break;
    }
}

std::string LineNegotiation::refusal() const {
    const std::string rate = rate_.text();
    // The checks run in a fixed order and the first difference is the one reported. A setting
    // without an answer is skipped, so an empty result alone does not mean that the line is set.
    if (baud_ && *baud_ != static_cast<std::uint32_t>(rate_.baud())) {
        return *baud_ == 0
                   ? "the server did not take the line rate " + rate
                   : "the server set the line to " + std::to_string(*baud_) + " baud, not " + rate;
    }
    if (data_bits_ && *data_bits_ != 8) {
        return "the server set " + std::to_string(*data_bits_) + " data bits, not 8";
    }
    if (parity_ && *parity_ != PARITY_NONE) {
        return "the server set " + parity_name(*parity_) + ", not " + parity_name(PARITY_NONE);
    }
    if (stop_bits_ && *stop_bits_ != STOPSIZE_ONE) {
        return "the server set " + stop_bits_name(*stop_bits_) + ", not " +
               stop_bits_name(STOPSIZE_ONE);
    }
    if (flow_ && *flow_ != NO_FLOW_CONTROL) {
        return "the server keeps " + flow_name(*flow_) + " on the line";
    }
    if (inbound_flow_ && *inbound_flow_ != NO_INBOUND_FLOW_CONTROL) {
        return "the server keeps " + flow_name(*inbound_flow_) + " on the line";
    }
    return {};
}

std::string LineNegotiation::unanswered() const {
    std::string missing;
    const auto note = [&missing](bool answered, const char* what) {
        if (!answered) {
            missing += (missing.empty() ? "" : ", ") + std::string(what);
        }
    };
    note(baud_.has_value(), "the line rate");
    note(data_bits_.has_value(), "the data bits");
    note(parity_.has_value(), "the parity");
    note(stop_bits_.has_value(), "the stop bits");
    // The inbound answer is not listed, so a server that answers only for the outbound side can
    // still settle. An inbound answer that differs is still caught by refusal.
    note(flow_.has_value(), "the flow control");
    return missing;
}

}  // namespace brindle::rfc2217
