// The port of the current or most recent operation: opened at the operator's choice, written in
// whole frames by the worker and the reader, closed by the clean-up, Done or the next Start; and
// the first failure of its line, the cause of the operation's end.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "operation/operation.h"
#include "operation/operation_report.h"
#include "operation/timing.h"
#include "port/common/serial_port.h"

namespace brindle {

class PortConnection {
  public:
    // Opens the operation's port at its rate in place of the port held; false, with the reason in
    // the log unless stop was requested, when it cannot. A stop request gives up a connection to
    // a serial server still being made.
    bool connect(const Operation& operation, const Timing& timing, OperationReport& report,
                 std::stop_token stop = {});
    // Opens port_name in place of the port held; throws SerialError when it cannot.
    void open(const std::string& port_name, const PortSettings& settings,
              std::stop_token stop = {});
    // The port held, or null before the first open.
    std::shared_ptr<SerialPort> port() const;
    // Writes a whole frame to the port held; throws SerialError when there is none or the write
    // fails, and once the line has failed its first failure, without writing.
    void write_frame(std::span<const std::uint8_t> frame) const;
    // The line of port has failed (a device gone, a server that closed the connection). The first
    // failure since the port was opened is the line's end and its cause: what fails after it (a
    // write into the closed connection, "Broken pipe") is a consequence. Nothing for a port no
    // longer held.
    void line_failed(const std::shared_ptr<SerialPort>& port, const SerialError& error) const;
    // The first failure of the line held, if it failed.
    std::optional<SerialError> failure() const;
    // Closes the port held, if any; it stays held, closed.
    void close() const;

  private:
    mutable std::mutex ser_mutex_;
    std::shared_ptr<SerialPort> ser_;             // guarded by ser_mutex_
    mutable std::optional<SerialError> failure_;  // of ser_'s line; guarded by ser_mutex_
};

}  // namespace brindle
