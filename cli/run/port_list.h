// --list-ports: the ports the window offers, each with the identity that picks it on any day, as
// text lines or JSON objects.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/records/records.h"
#include "line/port_selector.h"
#include "port/port_choice.h"

namespace brindle::cli {

// The port as the listing shows it, "" for what the system does not report.
PortListing listing_of(const PortRecord& port);

// Writes the list to out, one port a line; a note on err when there is none and not quiet.
void print_port_list(const std::vector<PortRecord>& ports, bool json, bool quiet, std::FILE* out,
                     std::FILE* err);

}  // namespace brindle::cli
