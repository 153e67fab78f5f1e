/*
 * Runs a station that flashes devices as they come, until it is stopped or ends by itself.
 * run_station's loop feeds it serials from standard input and passes on signals, the first to
 * finish and a later one to cut; StationView turns what the station reports into lines, progress
 * rows and JSON objects. Each device's output lives in slots_ from its DeviceStarted to its
 * DeviceEnded, and its number is the key for the calls between. When the view says the station has
 * ended, its results go to end_run, unless it failed, which is thrown as an exception.
 */
#include "cli/station/station_run.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "base/overloaded.h"
#include "base/text_format.h"
#include "cli/output/shared_console.h"
#include "cli/run/run_end.h"
#include "cli/system/interrupt_signals.h"
#include "cli/system/signal_relay.h"
#include "cli/system/standard_input_lines.h"
#include "firmware/firmware_image.h"
#include "firmware/image_digest.h"
#include "line/device_recorder.h"
#include "line/json_output.h"
#include "line/record_file.h"

namespace brindle::cli {
namespace {

using Clock = std::chrono::steady_clock;
namespace happened = station::happened;

// A verdict in bold, green or red, so that it stands out among the log lines.
constexpr const char* kCompletedStyle = "\033[1;32m";
constexpr const char* kFailedStyle = "\033[1;31m";

// Adds a plain s unless count is 1: "1 device", "0 devices", "2 devices".
std::string count_of(std::size_t count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// The command line's view of the station: its events as lines, progress rows and JSON objects,
// and each device's operation on a console output of its own.
class StationView : public StationLineView {
  public:
    // Row 0 is the tally's: run_station makes the console with that one row, and devices get
    // theirs from add_row or from rows that ended devices left.
    StationView(const Options& options, SharedConsole& console, LogFile* log_file)
        : options_(options), console_(console), log_file_(log_file), tally_row_(0) {}

    void station_event(const station::StationEvent& event) override {
        std::visit(overloaded{
                       [&](const happened::SerialWanted& wanted) { ask_serial(wanted.port); },
                       [&](const happened::DeviceStarted& started) { start(started); },
                       [&](const happened::DeviceEnded& ended) { end(ended); },
                       [&](const happened::Finishing& finishing) {
                           // Kept even when it is 0 and nothing is said, because end_line tells
                           // from it whether devices were in progress at the stop.
                           finishing_ = finishing.in_progress;
                           if (finishing.in_progress > 0) {
                               say("finishing",
                                   std::string(signal_name(signal_)) + ": finishing " +
                                       count_of(finishing.in_progress, "device") +
                                       "; stop again to cut them",
                                   finishing.in_progress);
                           }
                       },
                       [&](const happened::Cutting& cutting) {
                           say("cutting",
                               std::string(signal_name(signal_)) + ": cutting " +
                                   count_of(cutting.in_progress, "device") + " short",
                               cutting.in_progress);
                       },
                       [&](const happened::Halted& halted) {
                           halted_ = halted.why;
                           say("halted", "the station takes no new device: " + halted.why, 0,
                               halted.why);
                       },
                       [&](const happened::SerialsEnded& ended) {
                           serials_ended_ = true;
                           say("serials_ended",
                               "standard input ended: no unit serial for " + ended.port +
                                   "; the station takes no new device",
                               0);
                       },
                       [&](const happened::RecordFailing& failing) {
                           // One event for both turns: an empty failure means that the record can
                           // be written again, and the JSON object then has no "reason".
                           say("record_failing",
                               failing.failure.empty()
                                   ? "the record takes rows again; the station takes new devices"
                                   : "the record cannot be written: " + failing.failure +
                                         "; no new device until it can",
                               0, failing.failure);
                       },
                       [&](const happened::Tally& tally) { show_tally(tally); },
                   },
                   event);
    }

    // A port shows nothing until its device starts.
    void ports_seen(const std::vector<station::SeenPort>&) override {}

    // The record's last row found torn (left by a crash, a power loss or a full disk) and closed
    // with a line end before the next row: said once for each, as the station looks.
    void record_looked(const RecordState& state) override {
        // Compared as a count, so the line is said only when it rises: after a look at 1 has been
        // told, further looks at 1 say nothing.
        if (state.torn <= torn_said_) {
            return;
        }
        torn_said_ = state.torn;
        say("record_torn",
            "the record file " + options_.record_file +
                " ended in a torn row (a crash or a full disk left it); it was closed with a line "
                "end before the next row",
            0);
    }

    void device_log(std::size_t number, const std::string& time_of_day, const std::string& message,
                    Tone tone, bool package_step) override {
        // Like the three calls below, good only between the device's DeviceStarted and its
        // DeviceEnded: outside them slots_ has no such number and at() throws.
        output_of(number).log(time_of_day, message, tone, package_step);
    }
    void device_status(std::size_t number, const std::string& message, Tone tone) override {
        output_of(number).status(message, tone);
    }
    void device_progress(std::size_t number, const Progress& progress) override {
        output_of(number).progress(progress);
    }
    void device_result(std::size_t number, const PortResult& result) override {
        output_of(number).result(result);
    }

    void station_ended(const std::string& failure) override {
        // Written before ended_, which is atomic: a thread that sees ended() return true therefore
        // sees the whole text in failure_. The other way round it could read a text half written.
        failure_ = failure;
        ended_ = true;
    }
    bool ended() const { return ended_; }
    // What ended the station early, with its own words; "" when it ended as asked. Once ended.
    const std::string& failure() const { return failure_; }

    // The operator asked for a stop by signal.
    void stopped_by(int signal) {
        // The last signal names the stop in the events, the first one names it in end_line. With
        // SIGINT and then SIGTERM, signal_ ends as SIGTERM while first_signal_ stays SIGINT; 0
        // stands for no signal yet.
        signal_ = signal;
        first_signal_ = first_signal_ == 0 ? signal : first_signal_;
    }

    // How the station ended, said once it has, results its devices' ends.
    std::string end_line(const std::vector<PortResult>& results) const {
        // The cases go by rank: a halt, then no signal at all, then a stop by signal. An end with
        // neither halt, signal nor ended input gives "", and run_station then prints nothing.
        if (!halted_.empty()) {
            return "brindle-flash: the station halted: " + halted_;
        }
        if (first_signal_ == 0) {
            return serials_ended_ ? "brindle-flash: the station ended with its standard input" : "";
        }
        std::string cut;
        for (const PortResult& result : results) {
            if (result.code == ExitCode::Interrupted) {
                cut += (cut.empty() ? "" : ", ") + result.port;
            }
        }
        return std::string("brindle-flash: ") + signal_name(first_signal_) +
               " stopped the station" +
               (!cut.empty()     ? "; cut short: " + cut
                : finishing_ > 0 ? "; the devices in progress finished"
                                 : "; no device was being flashed");
    }

  private:
    // Made on the station's thread, which alone adds rows to the console.
    void start(const happened::DeviceStarted& started) {
        // The slot is built before the lock is taken, so the devices' threads wait only for the
        // map entry. A freed row is used first: the console grows only when more devices run at
        // once than ever before.
        Slot slot;
        slot.row = free_rows_.empty() ? console_.add_row() : take_free_row();
        slot.output = std::make_unique<ConsoleOutput>(console_, slot.row, started.port, log_file_);
        std::lock_guard lock(mutex_);
        slots_[started.number] = std::move(slot);
    }

    void end(const happened::DeviceEnded& ended) {
        Slot slot;
        {
            std::lock_guard lock(mutex_);
            // Taken out of the map under the lock and used after it, so that printing the verdict
            // does not hold up other devices' output_of. A number that never started throws here.
            slot = std::move(slots_.at(ended.number));
            slots_.erase(ended.number);
        }
        const bool completed = ended.end.completed;
        // Quiet mode drops the verdict of a completed device but still tells a failure.
        if (!console_.mode().quiet || !completed) {
            const std::string unit =
                ended.unit_serial.empty() ? "" : "unit " + ended.unit_serial + ", ";
            const std::string verdict = ended.port + " " + ended.end.outcome + " (" + unit +
                                        seconds_text(ended.end.seconds) + " s)" +
                                        (completed ? "" : ": " + ended.end.reason);
            const bool colour = console_.mode().colour;
            console_.line("brindle-flash: " + verdict,
                          colour ? (completed ? kCompletedStyle : kFailedStyle) : "");
        }
        // The order matters: the output goes first, then its row is blanked, and only then is the
        // row free, so a new device gets it with no old output still on it.
        slot.output.reset();
        console_.set_row(slot.row, "", true);
        free_rows_.push_back(slot.row);
    }

    // The output of device number, which its start made; from the device's threads.
    ConsoleOutput& output_of(std::size_t number) {
        // The lock covers the lookup, not the use of the reference. Other devices' starts and ends
        // leave the reference good, since the output is on the heap behind a unique_ptr; its own
        // end destroys it, so a device must make no call once its DeviceEnded is out.
        std::lock_guard lock(mutex_);
        return *slots_.at(number).output;
    }

    void ask_serial(const std::string& port) {
        // Looks at terminal and not at quiet, so the prompt appears in quiet mode too; with
        // neither a terminal nor JSON nothing is written.
        if (console_.mode().terminal) {
            console_.line("brindle-flash: scan the serial of the unit on " + port);
        }
        if (console_.mode().json) {
            console_.json(JsonObject()
                              .text("type", "station")
                              .text("event", "serial_wanted")
                              .text("port", port)
                              .str());
        }
    }

    // An event of the station: a line on standard error and an object on standard output.
    void say(const char* event, const std::string& text, std::size_t devices,
             const std::string& reason = "") {
        console_.line("brindle-flash: " + text);
        if (console_.mode().json) {
            JsonObject object;
            object.text("type", "station").text("event", event);
            if (devices > 0) {
                object.integer("devices", static_cast<std::int64_t>(devices));
            }
            if (!reason.empty()) {
                object.text("reason", reason);
            }
            console_.json(object.str());
        }
    }

    void show_tally(const happened::Tally& tally) {
        std::string text = "station: " + std::to_string(tally.in_progress) + " in progress, " +
                           std::to_string(tally.completed) + " completed, " +
                           std::to_string(tally.failed) + " failed, " +
                           std::to_string(tally.waiting_to_be_unplugged) +
                           " waiting to be unplugged";
        for (const auto& [on, word] :
             {std::pair{tally.finishing, "finishing"}, std::pair{tally.halted, "halted"},
              std::pair{tally.record_failing, "record failing"}}) {
            if (on) {
                text += std::string("; ") + word;
            }
        }
        console_.set_row(tally_row_, text, false);
    }

    std::size_t take_free_row() {
        // free_rows_ must not be empty, which start checks: back() on an empty vector is
        // undefined. The row freed last is used first.
        const std::size_t row = free_rows_.back();
        free_rows_.pop_back();
        return row;
    }

    const Options& options_;
    SharedConsole& console_;
    LogFile* const log_file_;
    const std::size_t tally_row_;
    std::atomic<int> signal_{0};  // the last stop's, which the devices are cut with
    int first_signal_ = 0;
    // Set by station events without a lock; end_line reads it only after run_station has seen
    // ended() and let go of the StationLine.
    std::size_t finishing_ = 0;
    std::string halted_;
    bool serials_ended_ = false;
    std::size_t torn_said_ = 0;
    std::vector<std::size_t> free_rows_;
    std::string failure_;
    std::atomic<bool> ended_{false};

    // A device's part of the console.
    struct Slot {
        std::size_t row = 0;
        std::unique_ptr<ConsoleOutput> output;
    };
    std::mutex mutex_;                   // guards slots_, which the devices' threads read
    std::map<std::size_t, Slot> slots_;  // by device number
};

// What the station flashes, how and where it keeps its record, said before any device comes.
std::string first_line(const Options& options) {
    std::string patterns;
    for (const std::string& pattern : options.ports) {
        patterns += (patterns.empty() ? "" : ", ") + pattern;
    }
    std::string what = "factory reset";
    if (sends_image(options.operation)) {
        std::error_code error;
        const auto path = std::filesystem::absolute(options.firmware, error);
        what = "image " + (error ? options.firmware : path.string());
        const ImageRead read = read_image(options.firmware, {}, image_reading(options.raw));
        // An image that cannot be read does not fail the run here: the line just goes without its
        // digest.
        if (read.end == ImageRead::End::read) {
            what += ", SHA-256 " + sha256_hex(read.bytes) +
                    (options.expect_sha256.empty() ? "" : " (as --expect-sha256 expects)");
        }
    }
    return "brindle-flash: waiting for devices on " + patterns + ": " + what + " at " +
           options.rate.text() + " baud, record " +
           (options.record_file.empty() ? "none" : options.record_file) +
           "; Ctrl+C takes no new device and lets those in progress finish, a second Ctrl+C cuts "
           "them";
}

}  // namespace

RunReport run_station(const Options& options, const StationLine::Lister& list, OutputMode mode,
                      std::FILE* err, std::FILE* out, LogFile* log_file, DeviceRecorder& recorder,
                      const SignalWait& wait_for_signal, const RunTiming& timing) {
    const auto started = Clock::now();
    SharedConsole console(mode, err, out, 1);
    StationView view(options, console, log_file);
    std::unique_ptr<StandardInputLines> serials;
    if (options.scan_serial) {
        serials = std::make_unique<StandardInputLines>();
    }
    if (!mode.quiet) {
        console.line(first_line(options));
    }
    RunReport report;
    {
        // The block ends the StationLine before end_run finishes the log file and the recorder it
        // works with. view and console are declared earlier and so outlive it.
        StationLine line(options, operator_choices(options), recorder, list, view, timing);
        int stops = 0;
        while (!view.ended()) {
            if (serials) {
                // Serials already read go in before the end of input is told, so that they come
                // ahead of it. While ended() holds, serials_ended is called on each turn.
                for (std::string& serial : serials->take()) {
                    line.give_serial(std::move(serial));
                }
                if (serials->ended()) {
                    line.serials_ended();
                }
            }
            if (const int signal = wait_for_signal(kSignalPoll); signal != 0) {
                // Before finish or stop_now, whose events read signal_ for the name they show.
                view.stopped_by(signal);
                if (++stops == 1) {
                    line.finish();
                } else {
                    line.stop_now(signal_name(signal));
                }
            }
        }
        report.ports = line.results();
    }
    if (!view.failure().empty()) {
        // Leaves before end_run, so a failed station gives no table, no JSON summary and no report
        // from here.
        throw std::runtime_error(view.failure());
    }
    if (!mode.quiet) {
        if (const std::string said = view.end_line(report.ports); !said.empty()) {
            console.line(said);
        }
    }
    // The table is asked for even with one device; with none, end_run prints the summary line
    // alone, if not quiet.
    report.code = end_run(console, report.ports, true, log_file, recorder, started);
    return report;
}

}  // namespace brindle::cli
