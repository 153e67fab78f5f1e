// The port of the current or most recent operation: opened at the operator's choice, written in
// whole frames by the worker and the reader, closed by the clean-up, Done or the next Start.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

#include "engine/operation.h"
#include "engine/operation_report.h"
#include "engine/serial_port.h"
#include "engine/timing.h"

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
    // fails.
    void write_frame(std::span<const std::uint8_t> frame) const;
    // Closes the port held, if any; it stays held, closed.
    void close() const;

  private:
    mutable std::mutex ser_mutex_;
    std::shared_ptr<SerialPort> ser_;  // guarded by ser_mutex_
};

}  // namespace brindle
