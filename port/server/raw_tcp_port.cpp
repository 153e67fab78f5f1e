// A raw TCP serial server ("socket://HOST:PORT"): the line's bytes as they are, on a line the
// server has set up itself.
#include "port/server/network_port.h"

namespace brindle {
namespace {

class RawTcpPort final : public NetworkPort {
  public:
    using NetworkPort::NetworkPort;

    std::string line_note() const override { return "the line rate is set on the server"; }

  protected:
    // Nothing is kept between calls, so it does not matter where TCP splits the stream: chunks of
    // 3 and 5 bytes append the same 8 bytes as one chunk would. The server is never answered from
    // here.
    void take(std::span<const std::uint8_t> received, std::vector<std::uint8_t>& line) override {
        line.insert(line.end(), received.begin(), received.end());
    }
    // A plain copy: a 0xFF byte stays a single byte, where the telnet form has to escape it.
    std::vector<std::uint8_t> wire_form(std::span<const std::uint8_t> data) const override {
        return {data.begin(), data.end()};
    }
};

}  // namespace

std::shared_ptr<SerialPort> open_raw_tcp_port(const std::string& name,
                                              const NetworkAddress& address,
                                              const PortSettings& settings, std::stop_token stop) {
    // The connection is made first, so a failure raises before any port exists. No negotiation
    // follows, and the port is ready as soon as TCP is connected.
    return std::make_shared<RawTcpPort>(
        name, connect_to_server(name, address, settings, std::move(stop)), settings);
}

constinit const PortKind kRawTcpPorts{
    .scheme = server_scheme(ServerProtocol::raw_tcp),
    .what = "a serial server's port",
    .check = check_server_address,
    .describe = server_port_line,
    .open = [](const std::string& name, const PortSettings& settings, std::stop_token stop) {
        return open_raw_tcp_port(name, network_address(name), settings, std::move(stop));
    }};

}  // namespace brindle
