#include "cli/run/multi_port_run.h"

#include <atomic>
#include <memory>
#include <thread>

#include "cli/output/shared_console.h"
#include "cli/run/run_end.h"
#include "cli/system/signal_relay.h"
#include "line/device_recorder.h"

namespace brindle::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct Port {
    DeviceFacts facts;
    std::unique_ptr<ConsoleOutput> output;
    std::unique_ptr<UnattendedRun> front_end;
    PortResult result;
    std::thread thread;
};

}  // namespace

PortResult run_port(UnattendedRun& front_end, const std::string& port, SignalRelay& relay,
                    const DeviceRecorder& recorder, const DeviceFacts& facts) {
    PortResult result;
    try {
        front_end.run(stop_on_signal(
            [&relay](std::chrono::milliseconds timeout) { return relay.wait(timeout); }));
        result = front_end.result();
    } catch (const std::exception& error) {
        result = {port, ExitCode::OperationError,
                  std::string("the operation failed: ") + error.what()};
    }
    recorder.record(facts, result);
    return result;
}

RunReport run_on_ports(const Options& options, const std::vector<std::string>& ports,
                       OutputMode mode, std::FILE* err, std::FILE* out, LogFile* log_file,
                       DeviceRecorder& recorder, const SignalWait& wait_for_signal,
                       const RunTiming& timing) {
    const auto started = Clock::now();
    SharedConsole console(mode, err, out, ports.size());
    SignalRelay relay;
    std::atomic<std::size_t> running{ports.size()};

    std::vector<Port> runs(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Options own = options;
        own.port = ports[i];
        runs[i].result.port = ports[i];
        runs[i].facts = recorder.facts(ports[i]);
        runs[i].output = std::make_unique<ConsoleOutput>(console, i, ports[i], log_file);
        runs[i].front_end =
            std::make_unique<UnattendedRun>(operator_choices(own), *runs[i].output, timing);
    }
    for (Port& run : runs) {
        run.thread = std::thread([&run, &relay, &running, &recorder] {
            // Nothing may escape the thread: an unexpected failure is this port's error.
            run.result = run_port(*run.front_end, run.result.port, relay, recorder, run.facts);
            --running;
        });
    }
    while (running > 0) {
        if (const int signal = wait_for_signal(kSignalPoll); signal != 0) {
            relay.raise(signal);
        }
    }

    RunReport report;
    for (Port& run : runs) {
        run.thread.join();
        run.front_end.reset();
        report.ports.push_back(run.result);
    }
    report.code = end_run(console, report.ports, ports.size() > 1, log_file, recorder, started);
    return report;
}

}  // namespace brindle::cli
