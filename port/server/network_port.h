// A line on a serial server, reached over TCP: what both of its protocols share. The bytes that
// arrive are turned into the line's bytes by the protocol and kept until read; every write goes
// out whole, in the protocol's form. Once the connection has failed or the server has closed it,
// every read says so with the same text, as a device that is gone does.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "port/common/port_kind.h"
#include "port/common/serial_port.h"
#include "port/server/network_address.h"
#include "port/server/tcp_connection.h"

namespace brindle {

// The kinds of a server's port, for the factory's table.
extern const PortKind kRfc2217Ports;
extern const PortKind kRawTcpPorts;

// "rfc2217://HOST:PORT": the line set by negotiation before the port is handed over.
std::shared_ptr<SerialPort> open_rfc2217_port(const std::string& name,
                                              const NetworkAddress& address,
                                              const PortSettings& settings, std::stop_token stop);

// "socket://HOST:PORT": the bytes as they are, on a line the server has set.
std::shared_ptr<SerialPort> open_raw_tcp_port(const std::string& name,
                                              const NetworkAddress& address,
                                              const PortSettings& settings, std::stop_token stop);

// The connection of name to address, within the connect time-out; raises SerialError naming the
// port.
std::unique_ptr<TcpConnection> connect_to_server(const std::string& name,
                                                 const NetworkAddress& address,
                                                 const PortSettings& settings,
                                                 std::stop_token stop);

class NetworkPort : public SerialPort {
  public:
    const std::string& name() const override { return name_; }
    bool is_open() const override { return connection_->is_open(); }
    std::size_t in_waiting() override;
    std::vector<std::uint8_t> read(std::size_t max_bytes) override;
    bool wait_readable(std::chrono::milliseconds timeout) override;
    void write(std::span<const std::uint8_t> data) override;
    void close() override { connection_->close(); }

    NetworkPort(std::string name, std::unique_ptr<TcpConnection> connection,
                const PortSettings& settings)
        : name_(std::move(name)), connection_(std::move(connection)), settings_(settings) {}

  protected:
    // Turns bytes off the connection into the line's bytes, appended to line; may answer the
    // server with send_between_frames.
    virtual void take(std::span<const std::uint8_t> received, std::vector<std::uint8_t>& line) = 0;
    // The line's bytes as they go on the connection.
    virtual std::vector<std::uint8_t> wire_form(std::span<const std::uint8_t> data) const = 0;

    // Sends bytes as they are, never inside a frame another thread is writing; doing names the
    // step in an error ("write to", "open").
    void send_between_frames(std::span<const std::uint8_t> bytes, const char* doing = "write to");
    // What has come off the connection within timeout (nothing when it passed), raising with the
    // port's name and the step (doing) when the connection failed.
    std::vector<std::uint8_t> receive(std::chrono::milliseconds timeout,
                                      const char* doing = "read");
    [[noreturn]] void fail(const std::string& what, const SerialError& error) const;

    const PortSettings& settings() const { return settings_; }

  private:
    // Keeps the line's bytes in ahead_, waiting up to timeout for the first; false when none came.
    bool fill(std::chrono::milliseconds timeout);
    void require_open(const char* what) const;

    const std::string name_;
    const std::unique_ptr<TcpConnection> connection_;
    const PortSettings settings_;
    std::mutex write_mutex_;
    std::mutex read_mutex_;
    std::vector<std::uint8_t> ahead_;  // under read_mutex_
    // Once the connection has failed: why, for every read after it. Under read_mutex_.
    std::string failure_;
    int failure_number_ = 0;
};

}  // namespace brindle
