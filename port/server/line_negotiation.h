// Setting the line of a serial server by RFC 2217: the rate, 8 data bits, no parity, one stop
// bit and no flow control, asked for with COM-PORT-OPTION commands and judged by the server's
// answers, which carry the setting the server actually made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/line_rates.h"

namespace brindle::rfc2217 {

// The client's commands; the server answers each with its code plus SERVER_REPLY.
inline constexpr std::uint8_t SET_BAUDRATE = 1;
inline constexpr std::uint8_t SET_DATASIZE = 2;
inline constexpr std::uint8_t SET_PARITY = 3;
inline constexpr std::uint8_t SET_STOPSIZE = 4;
inline constexpr std::uint8_t SET_CONTROL = 5;
inline constexpr std::uint8_t PURGE_DATA = 12;
inline constexpr std::uint8_t SERVER_REPLY = 100;

// Values of the commands.
inline constexpr std::uint8_t PARITY_NONE = 1;
inline constexpr std::uint8_t STOPSIZE_ONE = 1;
inline constexpr std::uint8_t NO_FLOW_CONTROL = 1;  // outbound, or both ways
inline constexpr std::uint8_t NO_INBOUND_FLOW_CONTROL = 14;
inline constexpr std::uint8_t PURGE_RECEIVE = 1;  // the server's input from the line

class LineNegotiation {
  public:
    explicit LineNegotiation(LineRate rate) : rate_(rate) {}

    // The commands that set the line, then the one that drops what the line brought before.
    std::vector<std::uint8_t> requests() const;

    // Takes one COM-PORT-OPTION subnegotiation from the server (its command, then its value).
    // Notifications and answers to anything but the settings change nothing.
    void take(std::span<const std::uint8_t> subnegotiation);

    // Every setting has been answered as asked.
    bool settled() const { return refusal().empty() && unanswered().empty(); }
    // Why the line is not as asked, from the first setting answered otherwise: "the server set
    // the line to 9600 baud, not 921600"; empty while no answer differs.
    std::string refusal() const;
    // The settings not yet answered: "the line rate, the data bits"; empty once all are.
    std::string unanswered() const;

  private:
    LineRate rate_;
    std::optional<std::uint32_t> baud_;
    std::optional<std::uint8_t> data_bits_;
    std::optional<std::uint8_t> parity_;
    std::optional<std::uint8_t> stop_bits_;
    std::optional<std::uint8_t> flow_;          // outbound, or both ways
    std::optional<std::uint8_t> inbound_flow_;  // answered by servers that tell the two apart
};

}  // namespace brindle::rfc2217
