// A serial port that two threads may write whole frames to while one thread reads: a local device
// (termios, Win32) or a line on a serial server (RFC 2217, raw TCP), chosen by the port's name.
//
// Errors: every failure raises SerialError, whose text names the port and keeps the system's own
// words ("No such file or directory", "Device or resource busy", "Connection refused"; on Windows
// "Access is denied"). A read that finds nothing within its time-out is not an error: it returns
// no bytes. A server that closes the connection, or a connection that drops, is a read error, as
// an adapter pulled out is.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "port/common/port_error.h"
#include "protocol/line_rates.h"

namespace brindle {

struct PortSettings {
    LineRate rate{};
    std::chrono::milliseconds read_timeout{100};
    std::chrono::milliseconds write_timeout{1000};
    // A serial server: the connection and the line's settings, and a peer that stops answering.
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds dead_peer{10000};
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    virtual const std::string& name() const = 0;
    virtual bool is_open() const = 0;

    // Bytes waiting to be read.
    virtual std::size_t in_waiting() = 0;

    // Up to max_bytes: waits up to the read time-out for the first byte, then takes what is there.
    virtual std::vector<std::uint8_t> read(std::size_t max_bytes) = 0;

    // True once bytes can be read, false when timeout passes first or the port is closed meanwhile.
    virtual bool wait_readable(std::chrono::milliseconds timeout) = 0;

    // Sends all of data within the write time-out, or raises. Writers never interleave.
    virtual void write(std::span<const std::uint8_t> data) = 0;

    // Closes the port; a second call does nothing. Threads blocked in a wait, read or write wake.
    virtual void close() = 0;

    // What the operator is told of the line in place of its rate, for a port whose rate the tool
    // does not set ("the line rate is set on the server"); "" for one whose rate it sets.
    virtual std::string line_note() const { return {}; }

  protected:
    SerialPort() = default;
};

// "/dev/ttyUSB0" for "ttyUSB0"; any name with a slash stays as it is. On Windows "\\.\COM12" for
// "COM12"; a name that starts with two backslashes stays as it is.
std::string port_device_path(const std::string& name);

}  // namespace brindle
