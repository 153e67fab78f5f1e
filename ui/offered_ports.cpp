/*
 * Joins a fixed list of ports with what the system lists at each call.
 */
#include "ui/offered_ports.h"

#include <algorithm>

namespace brindle {

PortLister offered_ports(std::vector<PortRecord> first, PortLister system) {
    return [first = std::move(first), system = std::move(system)] {
        std::vector<PortRecord> ports = first;
        for (PortRecord& port : system()) {
            // Compared with first alone, so two system ports of the same name would both stay.
            const bool offered = std::any_of(first.begin(), first.end(), [&](const PortRecord& p) {
                return p.name == port.name;
            });
            if (!offered) {
                ports.push_back(std::move(port));
            }
        }
        return ports;
    };
}

}  // namespace brindle
