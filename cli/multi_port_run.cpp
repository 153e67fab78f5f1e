#include "cli/multi_port_run.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

#include "cli/log_file.h"
#include "cli/shared_console.h"
#include "cli/summary_table.h"

namespace brindle::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often the run looks for a signal while the ports work.
constexpr auto kSignalPoll = 50ms;

// A signal taken by the run's own thread, passed on to every port's front end at once.
class SignalRelay {
  public:
    void raise(int signal) {
        {
            std::lock_guard lock(mutex_);
            signal_ = signal;
        }
        changed_.notify_all();
    }

    // What each front end waits on in place of the signals themselves.
    int wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return signal_ != 0; });
        return signal_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int signal_ = 0;
};

struct Port {
    std::unique_ptr<ConsoleOutput> output;
    std::unique_ptr<ConsoleFrontEnd> front_end;
    PortResult result;
    std::thread thread;
};

}  // namespace

RunReport run_on_ports(const Options& options, const std::vector<std::string>& ports,
                       OutputMode mode, std::FILE* err, std::FILE* out, LogFile* log_file,
                       const SignalWait& wait_for_signal) {
    const auto started = Clock::now();
    SharedConsole console(mode, err, out, ports.size());
    SignalRelay relay;
    std::atomic<std::size_t> running{ports.size()};

    std::vector<Port> runs(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Options own = options;
        own.port = ports[i];
        runs[i].result.port = ports[i];
        runs[i].output = std::make_unique<ConsoleOutput>(console, i, ports[i], log_file);
        runs[i].front_end = std::make_unique<ConsoleFrontEnd>(own, *runs[i].output);
    }
    for (Port& run : runs) {
        run.thread = std::thread([&run, &relay, &running] {
            // Nothing may escape the thread: an unexpected failure is this port's error.
            try {
                run.front_end->run(
                    [&relay](std::chrono::milliseconds timeout) { return relay.wait(timeout); });
                run.result = run.front_end->result();
            } catch (const std::exception& error) {
                run.result.code = ExitCode::OperationError;
                run.result.message = std::string("the operation failed: ") + error.what();
            }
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
    report.code = most_serious(report.ports);

    console.close_rows();
    if (ports.size() > 1 && !mode.quiet) {
        for (const std::string& line : summary_table(report.ports)) {
            console.line(line);
        }
        console.line("brindle-flash: " + summary_line(report.ports));
    }
    if (log_file != nullptr && !log_file->error().empty()) {
        console.line("brindle-flash: " + log_file->error());
    }
    if (mode.json) {
        console.json(summary_json(report.ports,
                                  std::chrono::duration<double>(Clock::now() - started).count()));
    }
    return report;
}

}  // namespace brindle::cli
