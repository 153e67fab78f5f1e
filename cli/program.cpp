/*
 * Takes the program from its arguments to an exit status. The way down is a row of gates: the
 * arguments, the image, the ports, then the log and record files; a refusal at any of them is
 * reported through ConsoleOutput and returns BadInput before a run starts. What passes goes to
 * run_station or run_on_ports, whose code becomes the exit status. Exceptions on the way end in
 * escaped. The order matters at the start, where the standard descriptors are filled first, and
 * again where signals are blocked before the log file brings the first thread.
 */
#include "cli/program.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "build_info.h"
#include "cli/options/options.h"
#include "cli/output/log_file.h"
#include "cli/output/terminal.h"
#include "cli/run/multi_port_run.h"
#include "cli/run/port_list.h"
#include "cli/station/station_run.h"
#include "cli/system/interrupt_signals.h"
#include "line/device_recorder.h"
#include "line/expected_image.h"
#include "line/port_selector.h"
#include "line/port_watch.h"
#include "line/record_file.h"
#include "line/record_io.h"
#include "operation/run_head.h"
#include "ports/system_ports.h"

namespace brindle::cli {
namespace {

// The ports the selectors choose; the system's list is read only when a selector needs it.
PortSelection chosen_ports(const Options& options) {
    return select_ports(
        options.ports, needs_port_list(options.ports) ? system_ports() : std::vector<PortRecord>{});
}

// The head of a run in the log file, which collects many runs: the date, the operation, the ports.
std::string run_head(const Options& options, const std::vector<std::string>& ports) {
    return brindle::run_head(std::string("brindle-flash ") + kVersion,
                             std::chrono::system_clock::now(), options.operation, options.firmware,
                             options.rate, ports);
}

// The last resort: whatever failed, the command line says what, and --json still ends with its
// result object.
int escaped(const OutputMode& mode, std::chrono::steady_clock::time_point started,
            const char* what) noexcept {
    // The function is noexcept, so anything thrown while reporting, such as a failed allocation
    // for the message, must be caught here or it would end the program. The fallback is a fixed
    // text, which needs no string built.
    try {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ConsoleOutput(mode, stderr, stdout)
            .result(CommandEnd{ExitCode::OperationError, std::string("error: ") + what, seconds});
    } catch (...) {
        std::fputs("brindle-flash: error\n", stderr);
    }
    return to_int(ExitCode::OperationError);
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, const RunTiming& timing) {
    // Before anything opens a file or a port, which would otherwise land on a closed one.
    take_standard_descriptors();
    const auto started = std::chrono::steady_clock::now();
    ignore_broken_pipe();
    ignore_file_size_signal();
    // Lives outside the try so that the handlers can still use it. Until the arguments are parsed
    // it holds only what the terminal can do, so an exception out of parse_options is reported
    // without JSON.
    OutputMode mode{false, false, colour_terminal(stderr)};
    try {
        const ParseResult parsed = parse_options(arguments);
        const Options& options = parsed.options;
        // Filled in before the parse error is looked at, so that a refusal already follows --json
        // and the other modes as far as they were parsed.
        mode.json = options.json;
        mode.quiet = options.quiet;
        mode.verbose = options.verbose;
        if (!parsed.error.empty()) {
            ConsoleOutput(mode, stderr, stdout)
                .result(CommandEnd{ExitCode::BadInput,
                                   parsed.error + " (brindle-flash --help shows the usage)"});
            return to_int(ExitCode::BadInput);
        }
        // The first three actions return here, before the image, the ports or the files are
        // checked. Listing ports gives 0 even when none is found.
        switch (options.action) {
            case Action::Help:
                std::fputs(help_text().c_str(), stdout);
                return 0;
            case Action::Version:
                std::printf("brindle-flash %s (revision %s)\n", kVersion, kRevision);
                return 0;
            case Action::ListPorts:
                print_port_list(system_ports(), options.json, options.quiet, stdout, stderr);
                return 0;
            case Action::Operation:
                break;
        }
        // The image comes before the ports: when both are wrong, this refusal is the one reported.
        if (const std::string refusal = image_refusal(options, options.raw, options.station);
            !refusal.empty()) {
            ConsoleOutput(mode, stderr, stdout).result(CommandEnd{ExitCode::BadInput, refusal});
            return to_int(ExitCode::BadInput);
        }
        if (options.station) {
            if (const std::string refusal = PortWatch::check(options.ports); !refusal.empty()) {
                ConsoleOutput(mode, stderr, stdout).result(CommandEnd{ExitCode::BadInput, refusal});
                return to_int(ExitCode::BadInput);
            }
        }
        // A station's ports are those that will appear, not those there now.
        const PortSelection selection =
            options.station ? PortSelection{options.ports, ""} : chosen_ports(options);
        if (!selection.error.empty()) {
            ConsoleOutput(mode, stderr, stdout)
                .result(CommandEnd{ExitCode::BadInput, selection.error});
            return to_int(ExitCode::BadInput);
        }
        // Before the first thread starts (the log file has a writer), so that every thread
        // inherits the blocked signals.
        const InterruptSignals signals;
        // Both files are declared before recorder, which gets a bare pointer to the record file,
        // so that they are destroyed after it. Each pointer stays null when its option is not
        // given.
        std::unique_ptr<LogFile> log_file;
        std::unique_ptr<RecordFile> record_file;
        try {
            if (!options.log_file.empty()) {
                log_file = std::make_unique<LogFile>(options.log_file, options.firmware);
            }
            if (!options.record_file.empty()) {
                record_file = std::make_unique<RecordFile>(options.record_file, options.firmware,
                                                           options.log_file);
            }
        } catch (const LogFileRefused& error) {
            // Only a refused file counts as bad input; any other exception from opening one passes
            // to the outer handlers and ends as OperationError.
            ConsoleOutput(mode, stderr, stdout)
                .result(CommandEnd{ExitCode::BadInput, error.what()});
            return to_int(ExitCode::BadInput);
        }
        if (log_file) {
            log_file->note(run_head(options, selection.ports));
        }
        DeviceRecorder recorder(record_file.get(), recorded_run(options), kVersion, system_ports);
        // Holds signals by reference, so a run must not keep it after returning.
        const SignalWait wait_for_signal = [&](std::chrono::milliseconds timeout) {
            return signals.wait(timeout);
        };
        // A station works from the selectors in options; the other run gets the port names already
        // chosen.
        if (options.station) {
            return to_int(run_station(options, system_ports, mode, stderr, stdout, log_file.get(),
                                      recorder, wait_for_signal, timing)
                              .code);
        }
        return to_int(run_on_ports(options, selection.ports, mode, stderr, stdout, log_file.get(),
                                   recorder, wait_for_signal, timing)
                          .code);
    } catch (const std::exception& error) {
        // By now the locals of the try block are gone, log file and signals included; only mode
        // and started are left for the report.
        return escaped(mode, started, error.what());
    } catch (...) {
        return escaped(mode, started, "an exception of unknown type");
    }
}

}  // namespace brindle::cli
