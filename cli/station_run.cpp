/*
 * Runs one loop that starts a thread for a port that appears, collects the devices that ended and
 * refreshes a tally, until a stop signal has come and the last device is done. The loop, its lists
 * and its counters belong to the calling thread; a device's thread works on its own Device and
 * hands it back by setting ended. The signal reaches the threads through relay_, which they are
 * given in place of the process's signals. run_station wraps this with the console's messages and
 * turns the results into the report.
 */
#include "cli/station_run.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <list>
#include <memory>
#include <thread>

#include "cli/device_recorder.h"
#include "cli/interrupt_signals.h"
#include "cli/run_end.h"
#include "cli/shared_console.h"
#include "cli/signal_relay.h"

namespace brindle::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A device being flashed: its own engine on a thread of its own.
struct Device {
    std::string port;
    std::size_t row = 0;
    DeviceFacts facts;
    std::unique_ptr<ConsoleOutput> output;
    // Built on *output, so it has to go first: members are destroyed in reverse order, and
    // take_ended resets the two in that order as well.
    std::unique_ptr<ConsoleFrontEnd> front_end;
    PortResult result;
    // Set by the device's thread after result is written; take_ended reads result once it sees
    // this true.
    std::atomic<bool> ended{false};
    std::thread thread;
};

class Station {
  public:
    Station(const Options& options, PortWatch& watch, SharedConsole& console, LogFile* log_file,
            DeviceRecorder& recorder, const RunTiming& timing)
        : options_(options),
          watch_(watch),
          console_(console),
          log_file_(log_file),
          recorder_(recorder),
          timing_(timing),
          tally_row_(0) {}
    // Whatever ended the station early, no device's thread outlives it.
    ~Station() {
        if (devices_.empty()) {
            return;
        }
        // Devices are still here if run was left by an exception. The raise wakes those that wait
        // on relay_ before the joins; destroying a thread that is still joinable would end the
        // program.
        relay_.raise(SIGTERM);
        for (Device& device : devices_) {
            if (device.thread.joinable()) {
                device.thread.join();
            }
        }
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Until a signal, and then until every device in progress has stopped.
    void run(const SignalWait& wait_for_signal) {
        auto next_look = Clock::now();
        int signal = 0;
        while (signal == 0 || !devices_.empty()) {
            if (signal == 0 && Clock::now() >= next_look) {
                // A look is due every 500 ms while an idle loop turns about every 50 ms
                // (kSignalPoll), so roughly one pass in ten asks the watch.
                next_look = Clock::now() + kStationLook;
                for (const std::string& port : watch_.look()) {
                    waiting_.push_back(port);
                }
            }
            // Before start_waiting: a port whose device has just ended is then no longer busy and
            // can start again in this same pass, on a freed row.
            take_ended();
            if (signal == 0) {
                start_waiting();
            }
            show_tally();
            // This wait also paces the loop, so it goes on after the signal while devices finish;
            // a further signal is taken here but changes nothing, as signal is no longer 0.
            if (const int taken = wait_for_signal(kSignalPoll); taken != 0 && signal == 0) {
                signal = taken;
                relay_.raise(signal);
            }
        }
        signal_ = signal;
    }

    std::vector<PortResult>& results() { return results_; }

    // Which devices the signal cut, said once the station has stopped: those it interrupted, not
    // those that ended their own way as it came.
    std::string stop_line() const {
        std::string cut;
        for (const PortResult& result : results_) {
            if (result.code == ExitCode::Interrupted) {
                cut += (cut.empty() ? "" : ", ") + result.port;
            }
        }
        return std::string("brindle-flash: ") + signal_name(signal_) + " stopped the station" +
               (cut.empty() ? "; no device was being flashed" : "; cut short: " + cut);
    }

  private:
    // A device counts until take_ended erases it, even if its thread has already set ended.
    bool busy(const std::string& port) const {
        return std::any_of(devices_.begin(), devices_.end(),
                           [&](const Device& device) { return device.port == port; });
    }

    // Ports that appeared; one still held by a device that has not ended (it left and came back
    // meanwhile) waits for that device's end.
    void start_waiting() {
        std::vector<std::string> later;
        for (const std::string& port : waiting_) {
            if (busy(port)) {
                later.push_back(port);
            } else {
                start(port);
            }
        }
        waiting_ = std::move(later);
    }

    void start(const std::string& port) {
        Device& device = devices_.emplace_back();
        device.port = port;
        device.result.port = port;
        device.facts = recorder_.facts(port);
        // Freed rows are used first, so the station adds no more rows than the largest number of
        // devices it had at once.
        device.row = free_rows_.empty() ? console_.add_row() : take_free_row();
        Options own = options_;
        own.port = port;
        try {
            device.output = std::make_unique<ConsoleOutput>(console_, device.row, port, log_file_);
            device.front_end = std::make_unique<ConsoleFrontEnd>(own, *device.output, timing_);
        } catch (const std::exception& error) {
            // This device gets no thread, so the result, its record and ended are filled in here,
            // and the next take_ended reports it like another failure.
            device.result.code = ExitCode::OperationError;
            device.result.message = std::string("the operation could not start: ") + error.what();
            recorder_.record(device.facts, device.result);
            device.ended = true;
            return;
        }
        device.thread = std::thread([&device, this] {
            device.result =
                run_port(*device.front_end, device.port, relay_, recorder_, device.facts);
            device.ended = true;
        });
    }

    std::size_t take_free_row() {
        const std::size_t row = free_rows_.back();
        free_rows_.pop_back();
        return row;
    }

    void take_ended() {
        for (auto it = devices_.begin(); it != devices_.end();) {
            if (!it->ended) {
                ++it;
                continue;
            }
            // A device that could not start has no thread to join.
            if (it->thread.joinable()) {
                it->thread.join();
            }
            it->front_end.reset();
            it->output.reset();
            const PortResult& result = it->result;
            (result.code == ExitCode::Completed ? completed_ : failed_) += 1;
            if (!console_.mode().quiet || result.code != ExitCode::Completed) {
                console_.line("brindle-flash: " + result.port + " " + outcome_name(result.code) +
                              (result.code == ExitCode::Completed ? "" : ": " + result.message));
            }
            results_.push_back(result);
            console_.set_row(it->row, "", true);
            free_rows_.push_back(it->row);
            it = devices_.erase(it);
        }
    }

    void show_tally() {
        const std::size_t present = watch_.present();
        // A device unplugged while its thread still runs is in devices_ but may be missing from
        // present, and an unsigned difference below zero would wrap. With 3 present and 2 in
        // progress this is 1; with 1 present and 2 in progress it is 0.
        const std::size_t done = present > devices_.size() ? present - devices_.size() : 0;
        console_.set_row(tally_row_,
                         "station: " + std::to_string(devices_.size()) + " in progress, " +
                             std::to_string(completed_) + " completed, " + std::to_string(failed_) +
                             " failed, " + std::to_string(done) + " waiting to be unplugged",
                         false);
    }

    const Options& options_;
    PortWatch& watch_;
    SharedConsole& console_;
    LogFile* const log_file_;
    DeviceRecorder& recorder_;
    const RunTiming& timing_;
    const std::size_t tally_row_;
    SignalRelay relay_;
    std::list<Device> devices_;  // in progress; a list, as each thread holds its own
    std::vector<std::string> waiting_;
    std::vector<std::size_t> free_rows_;
    std::vector<PortResult> results_;
    std::size_t completed_ = 0;
    std::size_t failed_ = 0;
    int signal_ = 0;
};

}  // namespace

RunReport run_station(const Options& options, PortWatch& watch, OutputMode mode, std::FILE* err,
                      std::FILE* out, LogFile* log_file, DeviceRecorder& recorder,
                      const SignalWait& wait_for_signal, const RunTiming& timing) {
    const auto started = Clock::now();
    SharedConsole console(mode, err, out, 1);
    // Declared after console, so it is destroyed first: its destructor may still have to join
    // threads whose output goes there.
    Station station(options, watch, console, log_file, recorder, timing);
    if (!mode.quiet) {
        std::string patterns;
        for (const std::string& pattern : options.ports) {
            patterns += (patterns.empty() ? "" : ", ") + pattern;
        }
        console.line("brindle-flash: waiting for devices on " + patterns +
                     "; Ctrl+C ends the station");
    }
    station.run(wait_for_signal);
    // Comes before the results are moved out below, as stop_line goes through them.
    if (!mode.quiet) {
        console.line(station.stop_line());
    }
    RunReport report;
    report.ports = std::move(station.results());
    report.code = end_run(console, report.ports, true, log_file, recorder, started);
    return report;
}

}  // namespace brindle::cli
