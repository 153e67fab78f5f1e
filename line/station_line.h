// A station with everything it stands on, for a front end that shows it: the ports its words
// watch, the record it keeps, each device's operation watched to its end, and the station core
// (station/station.h) on a thread of its own. The front end gives it the run's words and a view,
// and asks for the two stops; it never waits on the station. The station window stands on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line/device_recorder.h"
#include "line/port_watch.h"
#include "line/record_file.h"
#include "line/run_output.h"
#include "line/run_timing.h"
#include "line/run_words.h"
#include "port/port_choice.h"
#include "station/station.h"

namespace brindle {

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
    // What device number's operation shows, from its threads.
    virtual void device_log(std::size_t number, const std::string& message, Tone tone) = 0;
    virtual void device_status(std::size_t number, const std::string& message, Tone tone) = 0;
    virtual void device_progress(std::size_t number, const Progress& progress) = 0;
    // The station has ended: no device is in progress and its thread is about to end. failure:
    // what ended it early, with its own words; "" when it ended as asked.
    virtual void station_ended(const std::string& failure) = 0;
};

class StationLine {
  public:
    using Lister = std::function<std::vector<PortRecord>()>;

    // Opens the record (raising LogFileRefused as brindle-flash refuses it) and starts the
    // station's thread. words must be whole (line/run_words.h).
    StationLine(const RunWords& words, std::string version, Lister list, StationLineView& view,
                const RunTiming& timing = {});
    // Stops at once, as Stop now does, and waits for every device's thread.
    ~StationLine();
    StationLine(const StationLine&) = delete;
    StationLine& operator=(const StationLine&) = delete;

    // Takes no new device; those in progress go on to their ends.
    void finish();
    // Cuts the devices in progress short, as the window's Done does on one device.
    void stop_now();
    // The next unit's serial (--scan-serial).
    void give_serial(std::string serial);

    // Waits for the record's rows to be written; what kept it from being whole, or "". Once the
    // station has ended.
    std::string finish_record();

  private:
    // The station's events, handed on to the view.
    class Relay : public station::StationDisplay {
      public:
        explicit Relay(StationLineView& view) : view_(view) {}
        void show(const station::StationEvent& event) override { view_.station_event(event); }

      private:
        StationLineView& view_;
    };

    station::DeviceEnd operate(const station::DeviceStart& start, station::CutSignal& cut);
    bool stop_asked(std::chrono::milliseconds timeout);

    const RunWords words_;
    const RunTiming timing_;
    StationLineView& view_;
    Relay relay_;
    std::unique_ptr<RecordFile> record_;
    DeviceRecorder recorder_;
    PortWatch watch_;

    std::mutex mutex_;  // guards the two below
    std::condition_variable asked_;
    int stops_asked_ = 0;
    int stops_given_ = 0;

    std::unique_ptr<station::Station> station_;
    std::thread thread_;
};

}  // namespace brindle
