// Debian's ser2net, the serial server labs run, serving a line on loopback ports of its own: an
// RFC 2217 port and a raw TCP port, each on a port that was free when it started. The tests and
// benchmarks reach the simulated device through it as a user reaches a device in a rack.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace brindle::testing {

// ser2net's connector for a serial device: the line at rate, 8N1, the modem lines ignored (a
// pseudo-terminal has none). Over RFC 2217 the client sets the line afresh.
std::string serial_device(const std::string& path, int rate);

// A loopback TCP port that nothing listens on now.
std::uint16_t free_loopback_port();

// A connector with no serial line behind it: what is written comes back, and no line setting of
// RFC 2217 is answered.
inline constexpr const char* kNoSerialLine = "echo";

class Ser2netServer {
  public:
    // Starts ser2net with both ports leading to connector, each with option (a connection's
    // option, "chardelay: false", or none), and returns once both listen. Raises
    // std::runtime_error, with ser2net's own words, when it does not come up. The server ends
    // with this object, and with the thread that started it should the test die.
    explicit Ser2netServer(const std::string& connector, const std::string& option = {});
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // "rfc2217://127.0.0.1:PORT" and "socket://127.0.0.1:PORT".
    std::string rfc2217_url() const;
    std::string raw_url() const;
    std::uint16_t rfc2217_port() const { return rfc2217_port_; }

    // Ends the server as an operator stopping it would (SIGTERM): its connections close. Returns
    // once it has gone; a second call does nothing.
    void stop();

    // What ser2net printed.
    std::string output() const;

  private:
    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::uint16_t rfc2217_port_ = 0;
    std::uint16_t raw_port_ = 0;
};

}  // namespace brindle::testing
