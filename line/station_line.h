// A station with everything it stands on, for a front end that shows it: the ports its words
// watch, the record it keeps, each device's operation watched to its end, and the station core
// (station/station.h) on a thread of its own. The front end gives it the run's words and a view,
// and asks for the two stops; it never waits on the station. The station window and
// brindle-flash --station stand on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "line/device_recorder.h"
#include "line/port_watch.h"
#include "line/record_file.h"
#include "line/run_output.h"
#include "line/run_timing.h"
#include "line/run_words.h"
#include "operation/operator_choices.h"
#include "port/port_choice.h"
#include "station/station.h"

namespace brindle {

// How the devices in progress are cut by Stop now, as their ends name it.
inline constexpr const char* kStopNow = "Stop now";

// What a station line shows, each from the thread named: the front end hands it on to its own.
class StationLineView {
  public:
    virtual ~StationLineView() = default;
    // The station's events, on the station's thread, in order.
    virtual void station_event(const station::StationEvent& event) = 0;
    // The ports one look found present, on the station's thread, ten times a second.
    virtual void ports_seen(const std::vector<station::SeenPort>& ports) = 0;
    // Where the record stands, at each look of the station's thread.
    virtual void record_looked(const RecordState& state) = 0;
    // What device number's operation shows, from its threads, in order, as a RunOutput
    // (line/run_output.h) is told it; between the device's DeviceStarted and its DeviceEnded.
    virtual void device_log(std::size_t number, const std::string& time_of_day,
                            const std::string& message, Tone tone, bool package_step) = 0;
    virtual void device_status(std::size_t number, const std::string& message, Tone tone) = 0;
    virtual void device_progress(std::size_t number, const Progress& progress) = 0;
    // The end of its operation, its port closed; its row and the station's DeviceEnded follow.
    virtual void device_result(std::size_t number, const PortResult& result) = 0;
    // The station has ended: no device is in progress and its thread is about to end. failure:
    // what ended it early, with its own words; "" when it ended as asked.
    virtual void station_ended(const std::string& failure) = 0;
};

class StationLine {
  public:
    using Lister = std::function<std::vector<PortRecord>()>;

    // Opens the record of words (raising LogFileRefused as brindle-flash refuses it) and starts
    // the station's thread. words must be whole (line/run_words.h).
    StationLine(const RunWords& words, std::string version, Lister list, StationLineView& view,
                const RunTiming& timing = {});
    // Keeps the record through recorder, which the front end opened and finishes, and starts each
    // device's operation from choices, with the device's port in place of theirs.
    StationLine(const RunWords& words, const OperatorChoices& choices, DeviceRecorder& recorder,
                Lister list, StationLineView& view, const RunTiming& timing = {});
    // Stops at once, as Stop now does, and waits for every device's thread.
    ~StationLine();
    StationLine(const StationLine&) = delete;
    StationLine& operator=(const StationLine&) = delete;

    // Takes no new device; those in progress go on to their ends.
    void finish();
    // Cuts the devices in progress short, as the window's Done does on one device; their ends
    // say that how cut them ("Stop now", "SIGTERM").
    void stop_now(std::string how = kStopNow);
    // The next unit's serial (--scan-serial).
    void give_serial(std::string serial);
    // No unit serial will come any more: the station takes no new device once one waits for one.
    void serials_ended();

    // Waits for the record's rows to be written; what kept it from being whole, or "". Once the
    // station has ended.
    std::string finish_record();
    // How each device ended, in the order the station said so. Once the station has ended.
    std::vector<PortResult> results();

  private:
    // The station's events, handed on to the view once the line has taken what it keeps.
    class Relay : public station::StationDisplay {
      public:
        explicit Relay(StationLine& line) : line_(line) {}
        void show(const station::StationEvent& event) override { line_.shown(event); }

      private:
        StationLine& line_;
    };

    // Starts the station on its thread.
    void begin(const RunWords& words);
    void shown(const station::StationEvent& event);
    station::DeviceEnd operate(const station::DeviceStart& start, station::CutSignal& cut);
    void ask_stops(int stops);
    bool stop_asked(std::chrono::milliseconds timeout);
    std::string cut_by();

    const RunTiming timing_;
    const OperatorChoices choices_;  // every device's, but for its port
    StationLineView& view_;
    Relay relay_;
    std::unique_ptr<RecordFile> record_;          // the line's own record, if it keeps one
    std::optional<DeviceRecorder> own_recorder_;  // the line's own, or none
    DeviceRecorder& recorder_;
    PortWatch watch_;

    std::mutex mutex_;  // guards the ones below
    std::condition_variable asked_;
    int stops_asked_ = 0;
    int stops_given_ = 0;
    std::string cut_by_ = kStopNow;
    std::map<std::size_t, PortResult> ending_;  // by device number, until its end is shown
    std::vector<PortResult> results_;

    std::unique_ptr<station::Station> station_;
    std::thread thread_;
};

}  // namespace brindle
