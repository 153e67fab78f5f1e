// Where a station looks for devices: the ports its selectors match at each look, each with what
// tells a device plugged in anew (station/plug_rule.h decides from it). A selector is an identity
// (usb:VID:PID, usb:VID:PID:all, serial:SERIAL) matched against the system's list, however many
// ports it matches; a port's path or name; or a path with wildcards,
// "/dev/serial/by-id/usb-FTDI_*". One device under two names is one port, by its first name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/port_choice.h"
#include "station/plug_rule.h"

namespace brindle {

class PortWatch {
  public:
    using Lister = std::function<std::vector<PortRecord>()>;

    // list gives the system's ports; it is called at most once a look, and only when a selector
    // needs it.
    PortWatch(std::vector<std::string> selectors, Lister list);

    // Why the selectors cannot be watched (a malformed identity, a serial server's port), or "".
    static std::string check(const std::vector<std::string>& selectors);

    // Looks once: the ports present, in the selectors' order, each with its instance (a link or
    // device node made anew is another) and, where the system's list was read for the look, its
    // USB serial number.
    std::vector<station::SeenPort> look();
    // How many ports the last look found.
    std::size_t present() const { return present_; }

  private:
    // The names the selectors match now, each selector's in order; listed is the system's list
    // when a selector needed it.
    std::vector<std::string> matched_names(std::optional<std::vector<PortRecord>>& listed);

    const std::vector<std::string> selectors_;
    const Lister list_;
    std::size_t present_ = 0;  // found by the last look
};

}  // namespace brindle
