// brindle-flash: flashes a firmware image or resets a device to its factory state from the
// command line, through the same engine as the window, and exits with a status scripts can test.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/console_front_end.h"
#include "cli/interrupt_signals.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "ui/system_ports.h"

namespace {

using namespace brindle::cli;

// The ports exactly as the window offers them, in the system's order.
int list_ports(const Options& options) {
    const std::vector<brindle::PortRecord> ports = system_ports();
    for (const brindle::PortRecord& port : ports) {
        const std::string choice = brindle::port_choice_text(port);
        if (options.json) {
            std::printf("%s\n", JsonObject()
                                    .text("type", "port")
                                    .text("name", port.name)
                                    .text("choice", choice)
                                    .str()
                                    .c_str());
        } else {
            std::printf("%s\n", choice.c_str());
        }
    }
    if (ports.empty() && !options.quiet) {
        std::fputs("brindle-flash: no serial ports found\n", stderr);
    }
    return to_int(ExitCode::Completed);
}

// The last resort: whatever failed, the command line says what, and --json still ends with its
// result object.
int escaped(const OutputMode& mode, std::chrono::steady_clock::time_point started,
            const char* what) noexcept {
    try {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ConsoleOutput(mode, stderr, stdout)
            .result(ExitCode::OperationError, std::string("error: ") + what, seconds);
    } catch (...) {
        std::fputs("brindle-flash: error\n", stderr);
    }
    return to_int(ExitCode::OperationError);
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    OutputMode mode{false, false, colour_terminal(stderr)};
    try {
        const ParseResult parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
        const Options& options = parsed.options;
        mode.json = options.json;
        mode.quiet = options.quiet;
        if (!parsed.error.empty()) {
            ConsoleOutput(mode, stderr, stdout)
                .result(ExitCode::BadInput,
                        parsed.error + " (brindle-flash --help shows the usage)", 0);
            return to_int(ExitCode::BadInput);
        }
        switch (options.action) {
            case Action::Help:
                std::fputs(help_text().c_str(), stdout);
                return 0;
            case Action::Version:
                std::printf("brindle-flash %s\n", BRINDLE_VERSION);
                return 0;
            case Action::ListPorts:
                return list_ports(options);
            case Action::Flash:
            case Action::FactoryReset:
                break;
        }
        // Before the first thread starts, so that every thread inherits the blocked signals.
        const InterruptSignals signals;
        ConsoleOutput output(mode, stderr, stdout);
        ConsoleFrontEnd front_end(options, output);
        return to_int(front_end.run(
            [&](std::chrono::milliseconds timeout) { return signals.wait(timeout); }));
    } catch (const std::exception& error) {
        return escaped(mode, started, error.what());
    } catch (...) {
        return escaped(mode, started, "an exception of unknown type");
    }
}
