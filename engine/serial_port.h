// A serial port that two threads may write whole frames to while one thread reads.
//
// Errors: every failure raises SerialError, whose text names the port and keeps the system's own
// words ("No such file or directory", "Device or resource busy"; on Windows "Access is denied").
// A read that finds nothing within its time-out is not an error: it returns no bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/line_rates.h"

namespace brindle {

class SerialError : public std::runtime_error {
  public:
    // error_number is the system's code where the system refused (errno; on Windows the code of
    // GetLastError), 0 otherwise.
    SerialError(const std::string& text, int error_number)
        : std::runtime_error(text), error_number_(error_number) {}
    int error_number() const { return error_number_; }

  private:
    int error_number_;
};

struct PortSettings {
    int baud = DEFAULT_RATE;  // one of SUPPORTED_RATES; open() refuses any other
    std::chrono::milliseconds read_timeout{100};
    std::chrono::milliseconds write_timeout{1000};
};

class SerialPort {
  public:
    // Opens name (a bare "ttyUSB0" means "/dev/ttyUSB0"; on Windows "COM12" means "\\.\COM12")
    // exclusively, raw, 8N1, no flow control.
    static std::shared_ptr<SerialPort> open(const std::string& name, const PortSettings& settings);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& name() const;
    bool is_open() const;

    // Bytes waiting to be read.
    std::size_t in_waiting();

    // Up to max_bytes: waits up to the read time-out for the first byte, then takes what is there.
    std::vector<std::uint8_t> read(std::size_t max_bytes);

    // True once bytes can be read, false when timeout passes first or the port is closed meanwhile.
    bool wait_readable(std::chrono::milliseconds timeout);

    // Sends all of data within the write time-out, or raises. Writers never interleave.
    void write(std::span<const std::uint8_t> data);

    // Closes the port; a second call does nothing. Threads blocked in a wait, read or write wake.
    void close();

    struct Impl;
    explicit SerialPort(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

// "/dev/ttyUSB0" for "ttyUSB0"; any name with a slash stays as it is. On Windows "\\.\COM12" for
// "COM12"; a name that starts with two backslashes stays as it is.
std::string port_device_path(const std::string& name);

}  // namespace brindle
