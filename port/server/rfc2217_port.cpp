// An RFC 2217 serial server ("rfc2217://HOST:PORT"): telnet with the COM-PORT-OPTION. The line is
// set before the port is handed over, and a server that does not set it as asked is refused with
// its answer, before a byte of the operation goes out.
#include <algorithm>
#include <cerrno>

#include "base/text_format.h"
#include "port/server/line_negotiation.h"
#include "port/server/network_port.h"
#include "port/server/telnet_reader.h"

namespace brindle {
namespace {

using Clock = std::chrono::steady_clock;

// A stop request is seen within this long while the line is being set.
constexpr std::chrono::milliseconds kStopLook{50};

class Rfc2217Port final : public NetworkPort {
  public:
    using NetworkPort::NetworkPort;

    // Sets the line by negotiation by deadline; raises SerialError naming the port and the
    // server's answer when it is not set as asked. Before the port is shared.
    void set_line(const NetworkAddress& address, Clock::time_point deadline,
                  const std::stop_token& stop);

  protected:
    void take(std::span<const std::uint8_t> received, std::vector<std::uint8_t>& line) override {
        telnet::Received what;
        reader_.feed(received, what);
        line.insert(line.end(), what.data.begin(), what.data.end());
        // Notifications of the line's and the modem's state, and late answers, change nothing.
        answer(what);
    }
    std::vector<std::uint8_t> wire_form(std::span<const std::uint8_t> data) const override {
        return telnet::escape_iac(data);
    }

  private:
    void answer(const telnet::Received& what) {
        if (what.answers.empty()) {
            return;
        }
        try {
            send_between_frames(what.answers);
        } catch (const SerialError&) {
            // The connection has failed: the next read says why.
        }
    }
    [[noreturn]] void refuse(const std::string& why, int error_number = EPROTO) const {
        throw SerialError("cannot open " + name() + ": " + why, error_number);
    }

    telnet::TelnetReader reader_;  // reader thread only, once the port is shared
};

void Rfc2217Port::set_line(const NetworkAddress& address, Clock::time_point deadline,
                           const std::stop_token& stop) {
    const std::string raw_name =
        std::string(server_scheme(ServerProtocol::raw_tcp)) + host_and_port(address);
    const std::string limit = limit_text(settings().connect_timeout);
    send_between_frames(reader_.opening(), "open");
    rfc2217::LineNegotiation line(settings().rate);
    bool asked = false;
    for (;;) {
        if (reader_.com_port() == telnet::OptionState::off) {
            refuse("the server refuses RFC 2217 (its COM-PORT-OPTION); a raw TCP server is named " +
                   raw_name);
        }
        if (!asked && reader_.com_port() == telnet::OptionState::on) {
            send_between_frames(line.requests(), "open");
            asked = true;
        }
        if (asked && !line.refusal().empty()) {
            refuse(line.refusal());
        }
        if (asked && line.settled()) {
            return;
        }
        if (stop.stop_requested()) {
            refuse("the connection was given up", ECANCELED);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds{0}) {
            if (!asked) {
                refuse("no RFC 2217 answer from the server within " + limit +
                           "; a raw TCP server is named " + raw_name,
                       ETIMEDOUT);
            }
            refuse("the server did not set the line within " + limit + ": no answer for " +
                       line.unanswered() + " (does its port lead to a serial line?)",
                   ETIMEDOUT);
        }
        telnet::Received what;
        reader_.feed(receive(std::min(left, kStopLook), "open"), what);
        answer(what);
        for (const auto& subnegotiation : what.com_port) {
            line.take(subnegotiation);
        }
        // The line's bytes before it is set belong to no exchange of ours.
    }
}

}  // namespace

std::shared_ptr<SerialPort> open_rfc2217_port(const std::string& name,
                                              const NetworkAddress& address,
                                              const PortSettings& settings, std::stop_token stop) {
    const auto deadline = Clock::now() + settings.connect_timeout;
    auto port = std::make_shared<Rfc2217Port>(
        name, connect_to_server(name, address, settings, stop), settings);
    port->set_line(address, deadline, stop);
    return port;
}

constinit const PortKind kRfc2217Ports{
    .scheme = server_scheme(ServerProtocol::rfc2217),
    .what = "a serial server's port",
    .check = check_server_address,
    .describe = server_port_line,
    .open = [](const std::string& name, const PortSettings& settings, std::stop_token stop) {
        return open_rfc2217_port(name, network_address(name), settings, std::move(stop));
    }};

}  // namespace brindle
