// A serial port of this machine, one implementation per system (termios, Win32).
#pragma once

#include <memory>
#include <string>

#include "port/common/port_kind.h"
#include "port/common/serial_port.h"

namespace brindle {

// The kind of a device of this computer, for the factory's table: every name no other kind takes.
extern const PortKind kLocalDevices;

class LocalSerialPort final : public SerialPort {
  public:
    // Opens name exclusively, raw, 8N1, no flow control, as open_port describes.
    static std::shared_ptr<SerialPort> open(const std::string& name, const PortSettings& settings);

    ~LocalSerialPort() override;

    const std::string& name() const override;
    bool is_open() const override;
    std::size_t in_waiting() override;
    std::vector<std::uint8_t> read(std::size_t max_bytes) override;
    bool wait_readable(std::chrono::milliseconds timeout) override;
    void write(std::span<const std::uint8_t> data) override;
    void close() override;

    struct Impl;
    explicit LocalSerialPort(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brindle
