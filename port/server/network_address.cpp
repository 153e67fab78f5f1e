/*
 * Parses the URL-like name of a server port into protocol, host and TCP port, writes such
 * addresses back as text and compares two of them. The scheme picks the protocol; network_address
 * then checks the remainder step by step and throws at the first thing wrong. The checking,
 * describing and non-throwing variants all rest on that one parser, while is_network_port looks at
 * the scheme alone and so accepts unsound addresses too. Comparing servers may call the resolver,
 * which can take time.
 */
#include "port/server/network_address.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

#include "port/common/port_error.h"
#include "port/common/port_kind.h"
#include "port/server/tcp_connection.h"

namespace brindle {
namespace {

// Every protocol in turn, from rfc2217 on: the one after protocol, none after the last. A protocol
// added is a warning here until it has its place.
std::optional<ServerProtocol> next_protocol(ServerProtocol protocol) {
    switch (protocol) {
        case ServerProtocol::rfc2217:
            return ServerProtocol::raw_tcp;
        case ServerProtocol::raw_tcp:
            return std::nullopt;
    }
    return std::nullopt;
}

// The protocol whose scheme starts name, if any.
std::optional<ServerProtocol> protocol_of(std::string_view name) {
    for (std::optional<ServerProtocol> protocol = ServerProtocol::rfc2217; protocol;
         protocol = next_protocol(*protocol)) {
        if (has_scheme(name, server_scheme(*protocol))) {
            return protocol;
        }
    }
    return std::nullopt;
}

// "rfc2217://HOST:PORT or socket://HOST:PORT".
std::string every_form() {
    // The text is built from the same walk that recognises schemes, so the message and the parser
    // agree on the forms.
    std::string forms;
    for (std::optional<ServerProtocol> protocol = ServerProtocol::rfc2217; protocol;
         protocol = next_protocol(*protocol)) {
        forms +=
            (forms.empty() ? "" : " or ") + std::string(server_scheme(*protocol)) + "HOST:PORT";
    }
    return forms;
}

// tolower is undefined for negative values, hence the unsigned char parameter.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// It never returns, so code after a failed check can rely on what was checked, such as protocol
// holding a value.
[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw SerialError("cannot open " + name + ": " + why, EINVAL);
}

// Letters, digits and what names and addresses hold; nothing that would make the URL mean more
// (a user, a path, options).
bool is_host_text(std::string_view host, bool bracketed) {
    // Inside brackets a colon separates IPv6 groups and a percent sign starts a zone, as in
    // "fe80::1%eth0"; outside them both are refused.
    return !host.empty() && std::all_of(host.begin(), host.end(), [bracketed](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' ||
               c == '_' || (bracketed && (c == ':' || c == '%'));
    });
}

}  // namespace

bool is_network_port(std::string_view name) {
    return protocol_of(name).has_value();
}

NetworkAddress network_address(const std::string& name) {
    const std::optional<ServerProtocol> protocol = protocol_of(name);
    if (!protocol) {
        refuse(name, "not a serial server's address (" + every_form() + ")");
    }
    NetworkAddress address;
    address.protocol = *protocol;
    std::string_view rest(name);
    rest.remove_prefix(server_scheme(*protocol).size());
    // Taken from name itself, so the messages repeat the scheme as it was given.
    const std::string scheme(name.substr(0, name.size() - rest.size()));
    const bool bracketed = rest.starts_with('[');
    // For "[::1]:4001" the bracket closes at index 4 and the colon is at 5, giving host "::1" and
    // port "4001". Without brackets the last colon is taken, so surplus colons stay in the host
    // and are caught below.
    const std::size_t host_end = bracketed ? rest.find(']') : rest.rfind(':');
    // A missing bracket must stay npos: adding 1 would wrap it to 0 and hide the failure from the
    // next test.
    const std::size_t colon =
        bracketed && host_end != std::string_view::npos ? host_end + 1 : host_end;
    if (colon == std::string_view::npos || colon >= rest.size() || rest[colon] != ':') {
        refuse(name, "no port number: write " + scheme + "HOST:PORT");
    }
    const std::string_view host = bracketed ? rest.substr(1, host_end - 1) : rest.substr(0, colon);
    const std::string_view port = rest.substr(colon + 1);
    if (!bracketed && host.find(':') != std::string_view::npos) {
        refuse(name, "an IPv6 address goes in brackets: " + scheme + "[" + std::string(host) +
                         "]:" + std::string(port));
    }
    if (!is_host_text(host, bracketed)) {
        refuse(name, host.empty() ? "no host: write " + scheme + "HOST:PORT"
                                  : "'" + std::string(host) + "' is not a host name or address");
    }
    unsigned number = 0;
    // from_chars takes no leading space or sign and stops at the first other character, so
    // comparing stop with the end rejects "4001x". Parsing into an unsigned lets 70000 be seen as
    // too large; 16 bits would have wrapped it to 4464.
    const auto [stop, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || stop != port.data() + port.size() || number == 0 ||
        number > 65535) {
        refuse(name, "'" + std::string(port) + "' is not a TCP port number (1 to 65535)");
    }
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(number);
    return address;
}

std::optional<NetworkAddress> sound_network_address(const std::string& name) {
    // Testing the scheme first spares ordinary device paths the cost of an exception.
    if (!is_network_port(name)) {
        return std::nullopt;
    }
    try {
        return network_address(name);
    } catch (const SerialError&) {
        return std::nullopt;
    }
}

std::string host_and_port(const NetworkAddress& address) {
    // A colon in the host can only mean IPv6, as the parser refuses it elsewhere; the brackets it
    // removed are put back.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::string server_description(const NetworkAddress& address) {
    const std::string server = "Serial server " + host_and_port(address);
    switch (address.protocol) {
        case ServerProtocol::rfc2217:
            return server + ", RFC 2217: the tool sets the line rate";
        case ServerProtocol::raw_tcp:
            return server + ", raw TCP: the server sets the line rate";
    }
    return server;
}

void check_server_address(const std::string& name) {
    network_address(name);
}

std::string server_port_line(const std::string& name) {
    return server_description(network_address(name));
}

// The protocol is not compared: both schemes with the same host and port count as one server. The
// cheap tests come first, so the resolver is asked only when the ports match and the host texts
// differ.
bool same_server(const NetworkAddress& first, const NetworkAddress& second) {
    if (first.port != second.port) {
        return false;
    }
    if (lower(first.host) == lower(second.host)) {
        return true;
    }
    const std::vector<std::string> ours = resolved_addresses(first.host);
    const std::vector<std::string> theirs = resolved_addresses(second.host);
    // One shared address is enough. A host that does not resolve gives an empty list, which
    // matches nothing.
    return std::any_of(ours.begin(), ours.end(), [&](const std::string& one) {
        return std::find(theirs.begin(), theirs.end(), one) != theirs.end();
    });
}

}  // namespace brindle
