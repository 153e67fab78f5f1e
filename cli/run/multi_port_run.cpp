/*
 * Runs the same operation on several ports at once, a thread for each. The calling thread polls
 * for signals and hands them to a relay that the runs' stop waits read, until a shared count of
 * running threads reaches zero. It then joins the threads and gives their results to end_run.
 */
#include "cli/run/multi_port_run.h"

#include <atomic>
#include <memory>
#include <thread>

#include "cli/output/shared_console.h"
#include "cli/run/run_end.h"
#include "cli/system/signal_relay.h"
#include "line/device_recorder.h"
#include "line/device_run.h"

namespace brindle::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct Port {
    OperatorChoices choices;
    DeviceFacts facts;
    std::unique_ptr<ConsoleOutput> output;
    PortResult result;
    std::thread thread;
};

}  // namespace

RunReport run_on_ports(const Options& options, const std::vector<std::string>& ports,
                       OutputMode mode, std::FILE* err, std::FILE* out, LogFile* log_file,
                       DeviceRecorder& recorder, const SignalWait& wait_for_signal,
                       const RunTiming& timing) {
    const auto started = Clock::now();
    SharedConsole console(mode, err, out, ports.size());
    SignalRelay relay;
    std::atomic<std::size_t> running{ports.size()};

    // Sized once, before a thread starts: each thread keeps a reference to its element, which a
    // growing vector would move.
    std::vector<Port> runs(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Options own = options;
        own.port = ports[i];
        runs[i].result.port = ports[i];
        runs[i].facts = recorder.facts(ports[i]);
        runs[i].choices = operator_choices(own);
        runs[i].output = std::make_unique<ConsoleOutput>(console, i, ports[i], log_file);
    }
    for (Port& run : runs) {
        run.thread = std::thread([&run, &relay, &running, &recorder, &timing] {
            const StopWait stop = stop_on_signal(
                [&relay](std::chrono::milliseconds timeout) { return relay.wait(timeout); });
            run.result = run_device(run.result.port, run.choices, *run.output, timing, stop,
                                    recorder, run.facts);
            --running;
        });
    }
    // The wait is also the loop's pause, so after the last run ends the loop can last one more
    // kSignalPoll.
    while (running > 0) {
        if (const int signal = wait_for_signal(kSignalPoll); signal != 0) {
            relay.raise(signal);
        }
    }

    RunReport report;
    for (Port& run : runs) {
        // Joined before its result is read; going by port order, not by which ended first, keeps
        // the report in the order chosen.
        run.thread.join();
        report.ports.push_back(run.result);
    }
    report.code = end_run(console, report.ports, ports.size() > 1, log_file, recorder, started);
    return report;
}

}  // namespace brindle::cli
