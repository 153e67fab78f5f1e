/*
 * Wraps the system resolver: a lookup fills a list that frees itself, and the helpers turn its
 * entries into numeric text. Entries belong to the list and must not be used after it is gone.
 * Resolver failures come back as a nonzero code, "?" or an empty vector.
 */
#include "port/server/host_addresses.h"

#include <vector>

#include "port/server/tcp_connection.h"

#ifdef _WIN32
#include "port/server/winsock_start.h"
#endif

namespace brindle {

int resolve(const std::string& host, const char* service, AddressList& list) {
#ifdef _WIN32
    start_winsock();
#endif
    addrinfo hints{};
    // Both IPv4 and IPv6 are wanted; naming stream and TCP keeps an address from being repeated
    // for other socket types.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The list must come in empty, as its pointer is overwritten without being freed.
    return ::getaddrinfo(host.c_str(), service, &hints, &list.first);
}

std::string numeric_host(const addrinfo& address) {
    char text[NI_MAXHOST];
    if (::getnameinfo(address.ai_addr, static_cast<socklen_t>(address.ai_addrlen), text,
                      sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "?";
    }
    return text;
}

std::string endpoint(const addrinfo& address, std::uint16_t port) {
    const std::string host = numeric_host(address);
    return (address.ai_family == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::vector<std::string> resolved_addresses(const std::string& host) {
    AddressList addresses;
    std::vector<std::string> found;
    if (resolve(host, nullptr, addresses) != 0) {
        return found;
    }
    for (const addrinfo* address = addresses.first; address != nullptr;
         address = address->ai_next) {
        found.push_back(numeric_host(*address));
    }
    return found;
}

}  // namespace brindle
