#include "ui/gui_options.h"

#include <optional>
#include <string_view>

#include "build_info.h"

namespace brindle {

GuiParseResult parse_gui_options(const std::vector<std::string>& args, UnknownArguments unknown) {
    GuiParseResult result;
    GuiOptions& options = result.options;
    bool help = false;
    bool version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string> attached;
        if (arg.starts_with("--")) {
            if (const auto equals = arg.find('='); equals != arg.npos) {
                attached = std::string(arg.substr(equals + 1));
                arg = arg.substr(0, equals);
            }
        }
        const bool takes_no_value = arg == "--demo" || arg == "--reset-settings" || arg == "-h" ||
                                    arg == "--help" || arg == "--version";
        if (takes_no_value && attached) {
            result.error = "option " + std::string(arg) + " takes no value";
            return result;
        }
        if (arg == "--port") {
            if (!attached && i + 1 >= args.size()) {
                result.error = "option --port needs a value";
                return result;
            }
            const std::string path = attached ? *attached : args[++i];
            if (path.empty()) {
                result.error = "option --port needs a port";
                return result;
            }
            options.ports.push_back(path);
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--reset-settings") {
            options.reset_settings = true;
        } else if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (unknown == UnknownArguments::Refused || arg.starts_with("--")) {
            result.error = (arg.starts_with("-") ? "unknown option " : "unexpected argument ") +
                           std::string(args[i]);
            return result;
        }
    }
    if (help) {
        options.action = GuiOptions::Action::Help;
    } else if (version) {
        options.action = GuiOptions::Action::Version;
    }
    return result;
}

std::string gui_help_text() {
    return R"(Usage: brindle-gui [OPTION]...
Opens the window that flashes a device's firmware over a serial line, or restores its factory
state, by talking to the device's bootloader.

Options:
      --demo         start a simulated bootloader on a pseudo-terminal and offer its port
                     first, so that the window can be tried without a device; it answers at
                     the pace of a real line and ends with the window
      --port PORT    offer PORT in the port choice as well, before the system's ports: a
                     device path (a pseudo-terminal, a /dev/serial/by-id/ link) or a port on
                     a serial server, rfc2217://HOST:PORT or socket://HOST:PORT; may be given
                     more than once
      --reset-settings
                     forget the port, rate, firmware file and operation remembered from
                     earlier runs, and open with the defaults
  -h, --help         show this help and exit
      --version      show the version and the source revision and exit

The toolkit's own options (-platform, -style, ...) are accepted as well.
)";
}

std::string gui_version_text() {
    return std::string("brindle-gui ") + kVersion + " (revision " + kRevision + ")\n";
}

}  // namespace brindle
