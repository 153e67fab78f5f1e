#include "station/plug_rule.h"

#include <algorithm>

namespace brindle::station {

PlugRule::Port* PlugRule::find(const std::string& name) {
    const auto at = std::find_if(ports_.begin(), ports_.end(),
                                 [&](const Port& port) { return port.name == name; });
    return at == ports_.end() ? nullptr : &*at;
}

const PlugRule::Port* PlugRule::find(const std::string& name) const {
    return const_cast<PlugRule*>(this)->find(name);
}

void PlugRule::seen(Clock::time_point now, const std::vector<SeenPort>& present) {
    for (Port& port : ports_) {
        const bool still = std::any_of(present.begin(), present.end(), [&](const SeenPort& seen) {
            return seen.name == port.name;
        });
        if (!still) {
            port.present = false;
            // Gone while its operation runs is a loose plug or a hub that re-enumerates: only
            // gone after the end makes the next device.
            port.fresh = port.fresh || !port.busy;
        }
    }
    for (const SeenPort& seen : present) {
        Port* port = find(seen.name);
        if (port == nullptr) {
            port = &ports_.emplace_back();
            port->name = seen.name;
        }
        if (!port->present || port->instance != seen.instance) {
            // Plugged in, or made anew between two looks: unplugged and plugged in again.
            port->since = now;
            port->fresh = port->fresh || !port->busy;
        } else if (port->usb_serial != seen.usb_serial) {
            // Another device, or a listing that named none: it settles anew either way, and
            // is_ready tells a serial number other than the last taken.
            port->since = now;
        }
        port->present = true;
        port->instance = seen.instance;
        port->usb_serial = seen.usb_serial;
    }
}

bool PlugRule::is_ready(const Port& port, Clock::time_point now) const {
    const bool other_device = !port.usb_serial.empty() && port.usb_serial != port.taken_serial;
    return port.present && !port.busy && (port.fresh || other_device) &&
           now - port.since >= settle_;
}

std::vector<std::string> PlugRule::ready(Clock::time_point now) const {
    std::vector<std::string> names;
    for (const Port& port : ports_) {
        if (is_ready(port, now)) {
            names.push_back(port.name);
        }
    }
    return names;
}

void PlugRule::started(const std::string& name) {
    if (Port* port = find(name)) {
        port->busy = true;
        port->fresh = false;
        port->taken_serial = port->usb_serial;
    }
}

void PlugRule::ended(const std::string& name) {
    if (Port* port = find(name)) {
        port->busy = false;
    }
}

bool PlugRule::busy(const std::string& name) const {
    const Port* port = find(name);
    return port != nullptr && port->busy;
}

std::size_t PlugRule::present() const {
    return static_cast<std::size_t>(
        std::count_if(ports_.begin(), ports_.end(), [](const Port& port) { return port.present; }));
}

std::size_t PlugRule::done() const {
    return static_cast<std::size_t>(std::count_if(ports_.begin(), ports_.end(), [](const Port& p) {
        return p.present && !p.busy && !p.fresh &&
               (p.usb_serial.empty() || p.usb_serial == p.taken_serial);
    }));
}

}  // namespace brindle::station
