// The ports the window offers: any given on the command line (the simulated device of --demo,
// paths of --port) ahead of the system's own.
#pragma once

#include <vector>

#include "ui/dialogs.h"

namespace brindle {

// Lists first, in its order, then what system lists, leaving out a system port whose name is
// already offered. Each listing asks the system again, so Refresh Ports keeps the given ports.
PortLister offered_ports(std::vector<PortRecord> first, PortLister system);

}  // namespace brindle
