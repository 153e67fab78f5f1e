// The command line of brindle-flash.
#pragma once

#include <string>
#include <vector>

namespace brindle::cli {

enum class Action { Flash, FactoryReset, ListPorts, Help, Version };

struct Options {
    Action action = Action::Flash;
    std::string port;  // a device path or a port choice text, as given
    std::string baud = "115200";
    std::string firmware;
    bool json = false;
    bool quiet = false;
};

struct ParseResult {
    Options options;
    // Empty when the command line is usable; otherwise what is wrong with it. options.json is set
    // whenever --json appears, so that even a refused command line answers in JSON.
    std::string error;
};

ParseResult parse_options(const std::vector<std::string>& args);

// The full --help text, exit statuses included.
std::string help_text();

}  // namespace brindle::cli
