// A server's host as the system resolves it, alike for BSD sockets and Winsock.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <string>

namespace brindle {

// The addresses a host resolves to, freed with their owner.
struct AddressList {
    addrinfo* first = nullptr;
    AddressList() = default;
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    ~AddressList() {
        if (first != nullptr) {
            ::freeaddrinfo(first);
        }
    }
};

// getaddrinfo's answer for host's TCP addresses (service: a port number, or none), or its error
// code. On Windows Winsock is started first.
int resolve(const std::string& host, const char* service, AddressList& list);

// "127.0.0.1", "::1".
std::string numeric_host(const addrinfo& address);

// "127.0.0.1:4001", "[::1]:4001".
std::string endpoint(const addrinfo& address, std::uint16_t port);

}  // namespace brindle
