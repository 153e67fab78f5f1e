// Ports on a serial server, named as URLs: "rfc2217://HOST:PORT" for a server that speaks RFC 2217
// (telnet with the COM-PORT-OPTION, which lets the tool set the line) and "socket://HOST:PORT"
// for one that passes a raw TCP byte stream to a line it has set itself. HOST is a name, an IPv4
// address or an IPv6 address in brackets ("rfc2217://[::1]:4001").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

enum class ServerProtocol { rfc2217, raw_tcp };

// What starts the name of a port on a server of protocol: "rfc2217://", "socket://".
constexpr std::string_view server_scheme(ServerProtocol protocol) {
    switch (protocol) {
        case ServerProtocol::rfc2217:
            return "rfc2217://";
        case ServerProtocol::raw_tcp:
            return "socket://";
    }
    return {};
}

struct NetworkAddress {
    ServerProtocol protocol = ServerProtocol::rfc2217;
    std::string host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;
};

// Whether name is meant as a server's URL (its scheme is one of the two), sound or not.
bool is_network_port(std::string_view name);

// The address name gives; throws SerialError (EINVAL) saying what is wrong with it.
NetworkAddress network_address(const std::string& name);

// Returns when name is a sound server's address; throws as network_address does.
void check_server_address(const std::string& name);

// The port info line of the server's port name (server_description); throws as network_address
// does.
std::string server_port_line(const std::string& name);

// The address name gives, or nothing when it gives none (a device path, an unsound URL).
std::optional<NetworkAddress> sound_network_address(const std::string& name);

// "127.0.0.1:4001", "[::1]:4001".
std::string host_and_port(const NetworkAddress& address);

// The port info line of a server's port: "Serial server 127.0.0.1:4001, RFC 2217: the tool sets
// the line rate".
std::string server_description(const NetworkAddress& address);

// Whether both name the same port of the same server: the same host written alike, or host names
// that resolve to a common address.
bool same_server(const NetworkAddress& first, const NetworkAddress& second);

}  // namespace brindle
