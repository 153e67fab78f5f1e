// Where a station looks for devices: the ports its selectors match at each look, and which of them
// have appeared since the last. A selector is an identity (usb:VID:PID, usb:VID:PID:all,
// serial:SERIAL) matched against the system's list, however many ports it matches; a port's path
// or name; or a path with wildcards, "/dev/serial/by-id/usb-FTDI_*". A port appears when it was
// not there at the last look, or was another device then (a link or device node made anew): a
// device plugged into the same fixture. One device under two names is one port, by its first name.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/port_choice.h"

namespace brindle::cli {

class PortWatch {
  public:
    using Lister = std::function<std::vector<PortRecord>()>;

    // list gives the system's ports; it is called at most once a look, and only when a selector
    // needs it.
    PortWatch(std::vector<std::string> selectors, Lister list);

    // Why the selectors cannot be watched (a malformed identity, a serial server's port), or "".
    static std::string check(const std::vector<std::string>& selectors);

    // Looks once: the ports that appeared since the last look, in the selectors' order.
    std::vector<std::string> look();
    // How many ports the last look found.
    std::size_t present() const { return present_.size(); }

  private:
    // The names the selectors match now, each selector's in order.
    std::vector<std::string> matched_names();

    const std::vector<std::string> selectors_;
    const Lister list_;
    std::set<std::string> present_;  // the instances of the last look
};

}  // namespace brindle::cli
