// The command line of brindle-gui. Without options the window opens as it always has; the options
// add ports to the port choice, a simulated device to try the window without hardware, a way back
// to the default choices, and the usual --help and --version. --station opens the station window
// instead, told what to do in the words of brindle-flash --station (line/run_words.h), and with
// --start already running.
#pragma once

#include <string>
#include <vector>

#include "line/run_words.h"

namespace brindle {

struct GuiOptions {
    enum class Action { Window, Help, Version };
    Action action = Action::Window;
    bool demo = false;               // start a simulated bootloader and offer its port first
    std::vector<std::string> ports;  // ports to offer before the system's ones, in order
    bool reset_settings = false;     // forget the remembered choices before the window opens
    bool station = false;            // the station window instead of the single-device one
    // The station's setup as the command line gives it; what it leaves out is the remembered.
    RunWords station_words;
    WordsGiven station_given;  // which of the words were given, FIRMWARE among them
    bool start = false;        // the station starts at once, with no click
};

struct GuiParseResult {
    GuiOptions options;
    std::string error;  // empty when the command line is usable
};

// Whether arguments the program does not know are refused, or left for the toolkit, which takes
// its own (-platform, -style, ...) before the program sees the rest. An unknown option with two
// dashes is refused either way: the toolkit's options are written with one.
enum class UnknownArguments { Refused, LeftForToolkit };

GuiParseResult parse_gui_options(const std::vector<std::string>& args, UnknownArguments unknown);

std::string gui_help_text();

// "brindle-gui 1.2.5 (revision 0f63d5465d11)"
std::string gui_version_text();

}  // namespace brindle
