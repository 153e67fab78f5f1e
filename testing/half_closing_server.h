// A serial server that misbehaves on request: it relays one connection to a real server's port
// (ser2net's), and when told it sends its end of the connection (a FIN) while it goes on reading
// whatever the client writes, as a server whose line was closed underneath it may. Loopback only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace brindle::testing {

class HalfClosingServer {
  public:
    // Listens on a free loopback port of its own and relays its first connection to
    // 127.0.0.1:target. Raises std::runtime_error with the system's words when it cannot listen.
    explicit HalfClosingServer(std::uint16_t target);
    ~HalfClosingServer();
    HalfClosingServer(const HalfClosingServer&) = delete;
    HalfClosingServer& operator=(const HalfClosingServer&) = delete;

    std::uint16_t port() const { return port_; }

    // From now on nothing reaches the client, whose connection has its end; what the client
    // writes is still read, and dropped.
    void half_close();

    // What the client wrote after the half-close, in bytes.
    std::uint64_t read_after_half_close() const { return read_after_.load(); }

  private:
    void relay();

    int listener_ = -1;
    int wake_read_ = -1;  // a pipe that wakes the relay for half_close() and the end
    int wake_write_ = -1;
    std::uint16_t port_ = 0;
    const std::uint16_t target_;
    std::atomic<bool> half_closed_{false};
    std::atomic<bool> ending_{false};
    std::atomic<std::uint64_t> read_after_{0};
    std::thread relay_;
};

}  // namespace brindle::testing
