/*
 * Runs the station core on a thread of its own and ties it to a port watch, a record and a view.
 * The station calls back into the line for the ports present, for the record's state and for each
 * device's operation, while the front end's stops travel the other way as a count that the
 * station's thread picks up. A device's result waits in a map under its number until the station
 * shows that device's end, then moves to the list of results. One mutex guards the stops, the
 * cutting words and the results.
 */
#include "line/station_line.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <variant>

#include "line/device_run.h"
#include "line/exit_codes.h"

namespace brindle {
namespace {

// One device's operation, shown under its number.
class DeviceOutput : public RunOutput {
  public:
    DeviceOutput(StationLineView& view, std::size_t number) : view_(view), number_(number) {}

    void log(const std::string& time_of_day, const std::string& message, Tone tone,
             bool package_step) override {
        view_.device_log(number_, time_of_day, message, tone, package_step);
    }
    void status(const std::string& message, Tone tone) override {
        view_.device_status(number_, message, tone);
    }
    void progress(const Progress& progress) override { view_.device_progress(number_, progress); }
    void result(const PortResult& result) override { view_.device_result(number_, result); }

  private:
    StationLineView& view_;
    const std::size_t number_;
};

// Null when the words name no record file; the constructor passes that null on to its recorder.
std::unique_ptr<RecordFile> record_of(const RunWords& words) {
    if (words.record_file.empty()) {
        return nullptr;
    }
    return std::make_unique<RecordFile>(words.record_file, words.firmware);
}

}  // namespace

// Members are built in the order the class declares them: the record before the recorder that
// points to it, and that recorder before the reference bound to it. The thread starts only in the
// body, when all of them exist.
StationLine::StationLine(const RunWords& words, std::string version, Lister list,
                         StationLineView& view, const RunTiming& timing)
    : timing_(timing),
      choices_(run_choices(words)),
      view_(view),
      relay_(*this),
      record_(record_of(words)),
      own_recorder_(std::in_place, record_.get(), recorded_run(words), std::move(version), list),
      recorder_(*own_recorder_),
      watch_(words.ports, list) {
    begin(words);
}

// own_recorder_ stays empty here, which is how the destructor knows to leave finishing the
// recorder to the front end.
StationLine::StationLine(const RunWords& words, const OperatorChoices& choices,
                         DeviceRecorder& recorder, Lister list, StationLineView& view,
                         const RunTiming& timing)
    : timing_(timing),
      choices_(choices),
      view_(view),
      relay_(*this),
      recorder_(recorder),
      watch_(words.ports, std::move(list)) {
    begin(words);
}

void StationLine::begin(const RunWords& words) {
    station::StationParts parts{[this] {
                                    std::vector<station::SeenPort> seen = watch_.look();
                                    view_.ports_seen(seen);
                                    return seen;
                                },
                                [this](const station::DeviceStart& start, station::CutSignal& cut) {
                                    return operate(start, cut);
                                },
                                // Rows that wait are tried again at each look; a new device waits
                                // while the record cannot take them.
                                [this] {
                                    recorder_.retry();
                                    // Read after the retry and only once, so that the view and the
                                    // station hear the same, current answer.
                                    const RecordState state = recorder_.state();
                                    view_.record_looked(state);
                                    return state.failure;
                                }};
    station_ = std::make_unique<station::Station>(
        std::move(parts),
        station::StationRules{words.halt_after, words.scan_serial, timing_.station}, relay_);
    // Started last, since the thread uses station_ at once. An exception leaving a thread's
    // function would terminate the program, so both handlers turn it into the text given to
    // station_ended.
    thread_ = std::thread([this] {
        std::string failure;
        try {
            station_->run(
                [this](std::chrono::milliseconds timeout) { return stop_asked(timeout); });
        } catch (const std::exception& error) {
            failure = std::string("the station failed: ") + error.what();
        } catch (...) {
            failure = "the station failed: an exception of unknown type";
        }
        view_.station_ended(failure);
    });
}

StationLine::~StationLine() {
    // Two stops cut the devices as well. The join must come before the recorder is finished,
    // because operations use it until they end. The view must outlive this call, and the station's
    // own thread must not make it, as it would be joining itself.
    ask_stops(2);
    thread_.join();
    if (own_recorder_) {
        own_recorder_->finish();
    }
}

void StationLine::finish() {
    ask_stops(1);
}

void StationLine::stop_now(std::string how) {
    {
        // The words are set before the stop is counted, so a device cut by this stop finds them.
        // The inner scope frees the mutex, which ask_stops takes again.
        std::lock_guard lock(mutex_);
        cut_by_ = std::move(how);
    }
    ask_stops(2);
}

void StationLine::give_serial(std::string serial) {
    station_->give_serial(std::move(serial));
}

void StationLine::serials_ended() {
    station_->serials_ended();
}

std::string StationLine::finish_record() {
    return recorder_.finish();
}

std::vector<PortResult> StationLine::results() {
    std::lock_guard lock(mutex_);
    return results_;
}

void StationLine::ask_stops(int stops) {
    std::lock_guard lock(mutex_);
    // The count only rises: finish called twice still asks for one stop, and finish after stop_now
    // leaves it at two.
    stops_asked_ = std::max(stops_asked_, stops);
    asked_.notify_all();
}

bool StationLine::stop_asked(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Each stop is handed out once. With two asked and none given, two calls return true without
    // waiting and the third waits out its timeout. The condition also catches a stop asked before
    // the wait began.
    asked_.wait_for(lock, timeout, [this] { return stops_given_ < stops_asked_; });
    if (stops_given_ < stops_asked_) {
        ++stops_given_;
        return true;
    }
    return false;
}

std::string StationLine::cut_by() {
    std::lock_guard lock(mutex_);
    return cut_by_;
}

void StationLine::shown(const station::StationEvent& event) {
    if (const auto* ended = std::get_if<station::happened::DeviceEnded>(&event)) {
        std::lock_guard lock(mutex_);
        const auto found = ending_.find(ended->number);
        // An operation that ended by an exception of no known type left no result of its own.
        results_.push_back(
            found != ending_.end()
                ? std::move(found->second)
                : PortResult{ended->port, ExitCode::OperationError, ended->end.reason});
        if (found != ending_.end()) {
            ending_.erase(found);
        }
    }
    // Called with the mutex free, so the view may call back into the line; at a DeviceEnded,
    // results() already holds that device.
    view_.station_event(event);
}

station::DeviceEnd StationLine::operate(const station::DeviceStart& start,
                                        station::CutSignal& cut) {
    DeviceOutput output(view_, start.number);
    DeviceFacts facts = recorder_.facts(start.port);
    facts.unit_serial = start.unit_serial;
    OperatorChoices choices = choices_;
    choices.port_choice = start.port;
    choices.port_name = start.port;
    PortResult result = run_device(
        start.port, choices, output, timing_,
        [this, &cut](std::chrono::milliseconds timeout) {
            // An empty string means no stop yet; once the device is cut, the operation gets the
            // words stop_now left.
            return cut.wait(timeout) ? cut_by() : std::string();
        },
        recorder_, facts);
    // Built before the result is moved into ending_, since it takes its message from it. The
    // result is stored before the return, so that shown can find it under the device's number.
    station::DeviceEnd end{result.code == ExitCode::Completed, result.code == ExitCode::Interrupted,
                           outcome_name(result.code), result.message, result.seconds};
    std::lock_guard lock(mutex_);
    ending_[start.number] = std::move(result);
    return end;
}

}  // namespace brindle
