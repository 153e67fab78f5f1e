// A kind of port: how its names look and how one opens. The factory keeps one of each in its table
// (port/port_factory.cpp) and gives every name to the first kind whose scheme starts it.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "port/common/serial_port.h"

namespace brindle {

struct PortKind {
    // What starts a name of this kind ("rfc2217://"), whatever the case of its letters; empty for
    // a device of this computer, the kind of every name that no other kind takes.
    std::string_view scheme;
    // What a port of this kind is, for the operator: "a serial server's port".
    std::string_view what;
    // Returns when name is sound; throws SerialError (EINVAL) saying what is wrong with it.
    void (*check)(const std::string& name);
    // The port info line that name alone gives ("Serial server 127.0.0.1:4001, RFC 2217: ..."),
    // "" for a port that the system's listing describes; throws as check does.
    std::string (*describe)(const std::string& name);
    // Opens name as open_port says.
    std::shared_ptr<SerialPort> (*open)(const std::string& name, const PortSettings& settings,
                                        std::stop_token stop);

    // Whether the ports of this kind are devices of this computer, which the system lists and a
    // station sees plugged in.
    bool is_device() const { return scheme.empty(); }
};

// Whether name starts with scheme, whatever the case of its letters.
bool has_scheme(std::string_view name, std::string_view scheme);

}  // namespace brindle
