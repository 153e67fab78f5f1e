// A TCP connection to a serial server, one implementation per system (BSD sockets, Winsock). One
// thread receives while another sends, and close() from any thread wakes both.
//
// Errors raise SerialError whose text is the reason alone ("cannot connect to 127.0.0.1:4001:
// Connection refused", "the server closed the connection"), for the port to name itself before
// it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace brindle {

struct TcpSettings {
    std::chrono::milliseconds connect_timeout;
    // A connection whose peer stops acknowledging, or stops answering the probes of an idle
    // connection, for about this long fails as a cable pulled out would.
    std::chrono::milliseconds dead_peer;
};

class TcpConnection {
  public:
    // Connects to port on host (a name, an IPv4 address, an IPv6 address without brackets),
    // trying each address the name resolves to until one takes the connection or the connect
    // time-out has passed; a stop request gives up at once. Every byte goes out as it is sent
    // (no Nagle delay).
    static std::unique_ptr<TcpConnection> connect(const std::string& host, std::uint16_t port,
                                                  const TcpSettings& settings,
                                                  std::stop_token stop);

    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool is_open() const;

    // What has arrived, waiting up to timeout for the first byte; nothing when the time passes
    // or close() is called first. Raises once the server has closed the connection or it failed.
    std::vector<std::uint8_t> receive(std::chrono::milliseconds timeout);

    // Sends all of data within timeout, or raises.
    void send(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout);

    // Closes the connection; a second call does nothing. Threads waiting to receive or send wake.
    void close();

    struct Impl;
    explicit TcpConnection(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

// The numeric addresses host resolves to ("127.0.0.1", "::1"); none when it does not resolve.
std::vector<std::string> resolved_addresses(const std::string& host);

}  // namespace brindle
