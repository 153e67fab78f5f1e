// Opening the chosen port, writing whole frames to it, and the clean-up that closes it.
#include <cerrno>

#include "engine/flash_engine.h"
#include "engine/last_resort.h"
#include "engine/port_choice.h"
#include "engine/port_hints.h"

namespace brindle {

std::shared_ptr<SerialPort> FlashEngine::port() const {
    std::lock_guard lock(ser_mutex_);
    return ser;
}

bool FlashEngine::connect_serial() {
    const OperatorChoices now = choices();
    try {
        const int rate = parse_rate(now.baud_choice);
        if (rate <= 0) {
            throw SerialError("invalid rate " + now.baud_choice, EINVAL);
        }
        auto opened =
            SerialPort::open(port_name_of(now.port_choice),
                             PortSettings{rate, timing.read_timeout, timing.write_timeout});
        std::lock_guard lock(ser_mutex_);
        ser = std::move(opened);
        return true;
    } catch (const SerialError& error) {
        log("Failed to connect to " + now.port_choice + ": " + error.what() +
                port_error_hint(error.error_number()),
            "red");
        return false;
    }
}

void FlashEngine::write_frame(std::span<const std::uint8_t> frame) {
    const auto target = port();
    if (!target) {
        throw SerialError("no port is open", 0);
    }
    target->write(frame);
}

void FlashEngine::cleanup() {
    const auto target = port();
    if (!target || !target->is_open()) {
        enable_controls();
        return;
    }
    // The pause lets the device take the last frame; it runs as a timer so that the front end's
    // thread stays free meanwhile.
    const int generation = generation_.load();
    run_later(timing.cleanup_pause, [this, target, generation] {
        last_resort(*this, [&] {
            if (generation != generation_.load()) {
                return;  // a newer operation has taken over the port and the controls
            }
            target->close();
            log("Serial port closed", "blue");
            enable_controls();
        });
    });
}

void FlashEngine::schedule_cleanup() {
    const int generation = generation_.load();
    run_later(timing.cleanup_delay, [this, generation] {
        last_resort(*this, [&] {
            if (generation == generation_.load()) {
                cleanup();
            }
        });
    });
}

}  // namespace brindle
