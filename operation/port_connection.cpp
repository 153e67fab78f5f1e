/*
 * Holds one shared port and the first failure of its line, both under ser_mutex_. A successful
 * open swaps the port and clears the failure; a failed write records one, which later writes throw
 * without touching the port. Opening, writing and closing run outside the mutex, the last two on a
 * shared copy of the pointer.
 */
#include "operation/port_connection.h"

#include "port/port_factory.h"
#include "port/port_hints.h"

namespace brindle {

bool PortConnection::connect(const Operation& operation, const Timing& timing,
                             OperationReport& report, std::stop_token stop) {
    try {
        open(operation.port.name,
             PortSettings{operation.rate, timing.read_timeout, timing.write_timeout,
                          timing.connect_timeout, timing.dead_peer},
             stop);
        return true;
    } catch (const SerialError& error) {
        report.report(stop, [&] {
            report.log("Failed to connect to " + operation.port.choice + ": " + error.what() +
                           port_error_hint(error.error_number()),
                       Tone::error);
        });
        return false;
    }
}

void PortConnection::open(const std::string& port_name, const PortSettings& settings,
                          std::stop_token stop) {
    // Opened before the mutex is taken: a throw leaves the held port and its failure as they were.
    auto opened = open_port(port_name, settings, std::move(stop));
    std::lock_guard lock(ser_mutex_);
    ser_ = std::move(opened);
    failure_.reset();
}

std::shared_ptr<SerialPort> PortConnection::port() const {
    std::lock_guard lock(ser_mutex_);
    return ser_;
}

void PortConnection::write_frame(std::span<const std::uint8_t> frame) const {
    std::shared_ptr<SerialPort> target;
    {
        std::lock_guard lock(ser_mutex_);
        if (failure_) {
            throw *failure_;
        }
        target = ser_;
    }
    if (!target) {
        throw SerialError("no port is open", 0);
    }
    try {
        target->write(frame);
    } catch (const SerialError& error) {
        line_failed(target, error);
        // Another thread may have recorded the cause first, and that one is thrown; error itself
        // serves when nothing is recorded, as after open replaced the port meanwhile.
        throw failure().value_or(error);
    }
}

void PortConnection::line_failed(const std::shared_ptr<SerialPort>& port,
                                 const SerialError& error) const {
    std::lock_guard lock(ser_mutex_);
    // A late error from a replaced port must not fail the new line.
    if (port == ser_ && !failure_) {
        failure_ = error;
    }
}

std::optional<SerialError> PortConnection::failure() const {
    std::lock_guard lock(ser_mutex_);
    return failure_;
}

void PortConnection::close() const {
    if (const auto target = port()) {
        target->close();
    }
}

}  // namespace brindle
