/*
 * Carries a serial port over a TCP connection and puts the port's name into its errors. Received
 * bytes pass through take into ahead_, from which reads are served; outgoing data passes through
 * wire_form. The reading calls hold read_mutex_ around fill and ahead_, the sending calls hold
 * write_mutex_, so a read that waits does not hold up a write. A failed receive is remembered and
 * thrown again by later reads.
 */
#include "port/server/network_port.h"

#include <algorithm>

namespace brindle {

std::unique_ptr<TcpConnection> connect_to_server(const std::string& name,
                                                 const NetworkAddress& address,
                                                 const PortSettings& settings,
                                                 std::stop_token stop) {
    try {
        return TcpConnection::connect(address.host, address.port,
                                      TcpSettings{settings.connect_timeout, settings.dead_peer},
                                      std::move(stop));
    } catch (const SerialError& error) {
        // The error number is kept, so a hint can still be looked up from it.
        throw SerialError("cannot open " + name + ": " + error.what(), error.error_number());
    }
}

void NetworkPort::require_open(const char* what) const {
    if (!connection_->is_open()) {
        // The number is 0 because no system call failed.
        throw SerialError(std::string("cannot ") + what + " " + name_ + ": port is closed", 0);
    }
}

void NetworkPort::fail(const std::string& what, const SerialError& error) const {
    throw SerialError("cannot " + what + " " + name_ + ": " + error.what(), error.error_number());
}

std::vector<std::uint8_t> NetworkPort::receive(std::chrono::milliseconds timeout,
                                               const char* doing) {
    try {
        return connection_->receive(timeout);
    } catch (const SerialError& error) {
        fail(doing, error);
    }
}

void NetworkPort::send_between_frames(std::span<const std::uint8_t> bytes, const char* doing) {
    // Sharing the mutex with write keeps these bytes from landing in the middle of data being
    // written.
    std::lock_guard writer(write_mutex_);
    try {
        connection_->send(bytes, settings_.write_timeout);
    } catch (const SerialError& error) {
        fail(doing, error);
    }
}

// Expects read_mutex_ to be held. Buffered bytes are offered before a remembered failure is
// thrown, so data that came in ahead of the failure still reaches the reader.
bool NetworkPort::fill(std::chrono::milliseconds timeout) {
    if (!ahead_.empty()) {
        return true;
    }
    if (!failure_.empty()) {
        throw SerialError(failure_, failure_number_);
    }
    require_open("read");
    // One deadline covers all rounds, as received bytes may leave ahead_ empty and call for
    // another wait: with 100 ms given and 30 gone, the next round waits 70.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounding up keeps a remainder of 0.4 ms from becoming a wait of 0 and a busy loop.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::vector<std::uint8_t> received;
        try {
            received = receive(std::max(left, std::chrono::milliseconds{0}));
        } catch (const SerialError& error) {
            // If the connection is closed by now, the error counts as no data and is not
            // remembered; the next call that finds nothing buffered reports the port as closed.
            if (!connection_->is_open()) {
                return false;
            }
            failure_ = error.what();
            failure_number_ = error.error_number();
            throw;
        }
        if (!received.empty()) {
            take(received, ahead_);
            if (!ahead_.empty()) {
                return true;
            }
        }
        if (!connection_->is_open() || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

std::size_t NetworkPort::in_waiting() {
    std::lock_guard reader(read_mutex_);
    // A zero timeout still makes one receive. With bytes already buffered the connection is not
    // asked, so the count covers only those.
    fill(std::chrono::milliseconds{0});
    return ahead_.size();
}

bool NetworkPort::wait_readable(std::chrono::milliseconds timeout) {
    std::lock_guard reader(read_mutex_);
    return fill(timeout);
}

std::vector<std::uint8_t> NetworkPort::read(std::size_t max_bytes) {
    std::lock_guard reader(read_mutex_);
    // Asking for 0 bytes returns at once, without waiting or throwing.
    if (max_bytes == 0 || !fill(settings_.read_timeout)) {
        return {};
    }
    // Bytes beyond max_bytes stay for the next read: with 10 buffered and 4 asked for, 6 remain.
    const auto end =
        ahead_.begin() + static_cast<std::ptrdiff_t>(std::min(max_bytes, ahead_.size()));
    std::vector<std::uint8_t> data(ahead_.begin(), end);
    ahead_.erase(ahead_.begin(), end);
    return data;
}

void NetworkPort::write(std::span<const std::uint8_t> data) {
    std::lock_guard writer(write_mutex_);
    // Checked under the lock, after any earlier sender has finished.
    require_open("write to");
    try {
        connection_->send(wire_form(data), settings_.write_timeout);
    } catch (const SerialError& error) {
        fail("write to", error);
    }
}

}  // namespace brindle
