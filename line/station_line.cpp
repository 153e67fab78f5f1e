#include "line/station_line.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "line/exit_codes.h"
#include "line/unattended_run.h"

namespace brindle {
namespace {

// How the operation of one device is cut by the station's Stop now, as its end names it.
constexpr const char* kStopNow = "Stop now";

// One device's operation, shown under its number.
class DeviceOutput : public RunOutput {
  public:
    DeviceOutput(StationLineView& view, std::size_t number) : view_(view), number_(number) {}

    void log(const std::string&, const std::string& message, Tone tone, bool) override {
        view_.device_log(number_, message, tone);
    }
    void status(const std::string& message, Tone tone) override {
        view_.device_status(number_, message, tone);
    }
    void progress(const Progress& progress) override { view_.device_progress(number_, progress); }
    // The station's DeviceEnded says the end, with the record's row written.
    void result(const PortResult&) override {}

  private:
    StationLineView& view_;
    const std::size_t number_;
};

std::unique_ptr<RecordFile> record_of(const RunWords& words) {
    if (words.record_file.empty()) {
        return nullptr;
    }
    return std::make_unique<RecordFile>(words.record_file, words.firmware);
}

}  // namespace

StationLine::StationLine(const RunWords& words, std::string version, Lister list,
                         StationLineView& view, const RunTiming& timing)
    : words_(words),
      timing_(timing),
      view_(view),
      relay_(view),
      record_(record_of(words)),
      recorder_(record_.get(),
                {words.operation, words.firmware, words.rate.baud(), words.operator_name,
                 words.work_order},
                std::move(version), list),
      watch_(words.ports, list) {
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
                                    const RecordState state = recorder_.state();
                                    view_.record_looked(state);
                                    return state.failure;
                                }};
    station_ = std::make_unique<station::Station>(
        std::move(parts),
        station::StationRules{words.halt_after, words.scan_serial, timing.station}, relay_);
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
    stop_now();
    thread_.join();
    recorder_.finish();
}

void StationLine::finish() {
    std::lock_guard lock(mutex_);
    stops_asked_ = std::max(stops_asked_, 1);
    asked_.notify_all();
}

void StationLine::stop_now() {
    std::lock_guard lock(mutex_);
    stops_asked_ = 2;
    asked_.notify_all();
}

void StationLine::give_serial(std::string serial) {
    station_->give_serial(std::move(serial));
}

std::string StationLine::finish_record() {
    return recorder_.finish();
}

bool StationLine::stop_asked(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    asked_.wait_for(lock, timeout, [this] { return stops_given_ < stops_asked_; });
    if (stops_given_ < stops_asked_) {
        ++stops_given_;
        return true;
    }
    return false;
}

station::DeviceEnd StationLine::operate(const station::DeviceStart& start,
                                        station::CutSignal& cut) {
    DeviceOutput output(view_, start.number);
    DeviceFacts facts = recorder_.facts(start.port);
    facts.unit_serial = start.unit_serial;
    OperatorChoices choices;
    choices.port_choice = start.port;
    choices.port_name = start.port;
    choices.rate = words_.rate;
    choices.firmware_path = words_.firmware;
    choices.operation = words_.operation;
    choices.expected_sha256 = words_.expect_sha256;
    PortResult result{start.port, ExitCode::OperationError, ""};
    try {
        UnattendedRun run(choices, output, timing_);
        run.run([&cut](std::chrono::milliseconds timeout) {
            return cut.wait(timeout) ? std::string(kStopNow) : std::string();
        });
        result = run.result();
    } catch (const std::exception& error) {
        result.message = std::string("the operation failed: ") + error.what();
    }
    recorder_.record(facts, result);
    return {result.code == ExitCode::Completed, result.code == ExitCode::Interrupted,
            outcome_name(result.code), result.message, result.seconds};
}

}  // namespace brindle
