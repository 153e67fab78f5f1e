#include "cli/multi_port_run.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

#include "cli/json_records.h"
#include "cli/log_file.h"
#include "cli/shared_console.h"
#include "cli/summary_table.h"
#include "engine/text_format.h"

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

// What became of standard output and standard error, each told on the other: an output that
// closed or that dropped lines has said so itself only where it could.
void report_outputs(SharedConsole& console) {
    const OutputStream& out = console.out();
    if (console.mode().json) {
        if (const std::string error = out.error(); !error.empty()) {
            console.line("brindle-flash: " +
                         (out.closed() ? "standard output was closed (" + error + ")"
                                       : "cannot write to standard output: " + error) +
                         ": the JSON lines after that were not written; the operations went on "
                         "to their ends");
        } else if (const std::size_t lost = out.lost(); lost > 0) {
            console.line("brindle-flash: " + with_thousands(lost) +
                         " JSON lines were dropped: standard output was not read in time");
        }
    }
    const OutputStream& err = console.err();
    const std::string error = err.error();
    const std::size_t lost = err.lost();
    if (console.mode().json && (!error.empty() || lost > 0)) {
        JsonObject object;
        object.text("type", "output").text("output", "stderr");
        if (!error.empty()) {
            object.text("error", error);
        }
        object.integer("lost_lines", static_cast<std::int64_t>(lost));
        console.json(object.str());
    }
}

}  // namespace

RunReport run_on_ports(const Options& options, const std::vector<std::string>& ports,
                       OutputMode mode, std::FILE* err, std::FILE* out, LogFile* log_file,
                       const SignalWait& wait_for_signal, const RunTiming& timing) {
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
        runs[i].front_end = std::make_unique<ConsoleFrontEnd>(own, *runs[i].output, timing);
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
    // The log's own end first: whether it could be written decides the run's status.
    std::string log_error;
    if (log_file != nullptr) {
        log_file->finish();
        log_error = log_file->error();
    }
    report.code = run_status(report.ports, log_error);

    console.close_rows();
    if (ports.size() > 1 && !mode.quiet) {
        // On a terminal a row longer than the line would wrap and break the table: cut it, and
        // give the reasons it cut in full below.
        const std::size_t width = console.mode().terminal ? console.width() : 0;
        const std::vector<std::string> table = summary_table(report.ports);
        bool cut = false;
        for (const std::string& line : table) {
            const std::string shown = width > 0 ? cut_to_width(line, width) : line;
            cut = cut || shown.size() < line.size();
            console.line(shown);
        }
        if (cut) {
            for (const PortResult& result : report.ports) {
                if (result.code != ExitCode::Completed) {
                    console.line(result.port + ": " + result.message);
                }
            }
        }
        console.line("brindle-flash: " + summary_line(report.ports));
    }
    if (!log_error.empty()) {
        console.line(std::string("brindle-flash: ") + outcome_name(ExitCode::LogFailed) + ": " +
                     log_error);
    }
    report_outputs(console);
    if (mode.json) {
        console.json(
            json_of(summarise(report.ports,
                              std::chrono::duration<double>(Clock::now() - started).count(),
                              log_error))
                .str());
        // Standard output ends first, so that standard error can say what it could not take.
        if (!console.finish_json() && console.out().error().empty()) {
            console.line("brindle-flash: standard output took nothing at the end: its last " +
                         with_thousands(console.out().waiting()) +
                         " JSON lines, the summary among them, were not written");
        }
    }
    return report;
}

}  // namespace brindle::cli
