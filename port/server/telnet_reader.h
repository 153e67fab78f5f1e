// Telnet as a serial server speaks it (RFC 854, with the COM-PORT-OPTION of RFC 2217): the
// line's bytes with every IAC (0xFF) doubled, and between them commands, option negotiation and
// subnegotiations that belong to the connection, never to the line.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brindle::telnet {

inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;

inline constexpr std::uint8_t BINARY = 0;
inline constexpr std::uint8_t SUPPRESS_GO_AHEAD = 3;
inline constexpr std::uint8_t COM_PORT_OPTION = 44;

// data with every IAC doubled, as it goes on the connection.
std::vector<std::uint8_t> escape_iac(std::span<const std::uint8_t> data);

// IAC SB COM-PORT-OPTION command value... IAC SE, the value's IACs doubled.
std::vector<std::uint8_t> com_port_command(std::uint8_t command,
                                           std::span<const std::uint8_t> value);

// What one stretch of received bytes held.
struct Received {
    std::vector<std::uint8_t> data;     // the line's bytes, IAC IAC read as one 0xFF
    std::vector<std::uint8_t> answers;  // negotiation to send back, whole commands
    // Each COM-PORT-OPTION subnegotiation's content after the option: its command, then its
    // value, IACs undoubled.
    std::vector<std::vector<std::uint8_t>> com_port;
};

// Whether an option is in effect on one side of the connection.
enum class OptionState : std::uint8_t {
    off,
    asked,  // we asked for it and wait for the answer
    on,
};

// The receiving side of the client's connection. Our side takes BINARY, SUPPRESS-GO-AHEAD and
// COM-PORT-OPTION, and the server's side BINARY and SUPPRESS-GO-AHEAD; every other option the
// server offers or asks for is refused (DONT, WONT). Requests for the state an option is already
// in are not answered, so negotiation never loops.
class TelnetReader {
  public:
    // What the client sends first: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION; the reader then
    // waits for the server's answers to them.
    std::vector<std::uint8_t> opening();

    // Reads bytes as they came off the connection, in any cuts, into what.
    void feed(std::span<const std::uint8_t> bytes, Received& what);

    // Whether the server has taken COM-PORT-OPTION from us (DO), refused it (DONT) or not yet
    // answered.
    OptionState com_port() const { return ours_[COM_PORT_OPTION]; }

  private:
    enum class Step : std::uint8_t {
        data,
        command,      // after IAC
        option,       // after IAC WILL, WONT, DO or DONT
        sub_option,   // after IAC SB
        sub_content,  // in a subnegotiation
        sub_command,  // after IAC in a subnegotiation
    };
    // The longest subnegotiation kept: COM-PORT-OPTION's longest is its signature text.
    static constexpr std::size_t kMaxSubnegotiation = 256;

    void negotiate(std::uint8_t verb, std::uint8_t option, Received& what);
    void end_subnegotiation(Received& what);

    Step step_ = Step::data;
    std::uint8_t verb_ = 0;
    std::uint8_t sub_option_ = 0;
    bool sub_overflow_ = false;
    std::vector<std::uint8_t> sub_content_;
    std::array<OptionState, 256> ours_{};    // WILL/WONT: options on our side
    std::array<OptionState, 256> theirs_{};  // DO/DONT: options on the server's side
};

}  // namespace brindle::telnet
