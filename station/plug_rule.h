// When a port holds a device the station has not flashed: the one rule a station follows for every
// port, whatever shows it the ports. A port is flashed once it has been present without a break
// for the settle time, so that a plug that bounces has settled first. After an operation on a port
// ends, however it ends, the next one there needs the port seen gone after that end, then present
// and settled again: a device that completed is never put back into its bootloader unless it was
// unplugged and plugged in. Where the port names a USB serial number, another serial number at the
// same port is another device. What is seen of a port while an operation runs on it (gone, back,
// made anew) starts nothing, and a port has at most one operation at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace brindle::station {

using Clock = std::chrono::steady_clock;

// How long a port must have been present without a break before its device is taken.
inline constexpr std::chrono::milliseconds kSettle{500};

// A port one look found present.
struct SeenPort {
    std::string name;  // as the station names it
    // Changes when the port is made anew (a link or device node made again): the port went and
    // came back between two looks.
    std::string instance;
    std::string usb_serial;  // "" where the system names none
};

class PlugRule {
  public:
    explicit PlugRule(std::chrono::milliseconds settle = kSettle) : settle_(settle) {}

    // One look at now found present: every port present then, and no other.
    void seen(Clock::time_point now, const std::vector<SeenPort>& present);
    // The ports whose device may be taken now, in the order they were first seen.
    std::vector<std::string> ready(Clock::time_point now) const;

    // An operation was taken on for the port (a device being asked for its serial included).
    void started(const std::string& name);
    // The port's operation ended.
    void ended(const std::string& name);

    bool busy(const std::string& name) const;
    // How many ports the last look found.
    std::size_t present() const;
    // Ports present and idle whose device was taken: each waits to be unplugged.
    std::size_t done() const;

  private:
    struct Port {
        std::string name;
        bool present = false;
        std::string instance;
        std::string usb_serial;
        Clock::time_point since;  // present without a break since
        bool busy = false;
        // Not taken since the port was last seen gone (or made anew) while idle.
        bool fresh = true;
        std::string taken_serial;  // the USB serial number of the device last taken there
    };

    Port* find(const std::string& name);
    const Port* find(const std::string& name) const;
    bool is_ready(const Port& port, Clock::time_point now) const;

    const std::chrono::milliseconds settle_;
    std::vector<Port> ports_;  // in the order first seen
};

}  // namespace brindle::station
