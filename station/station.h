// A production station without a terminal or a window: it looks at the ports, takes each new
// device by the plug rule (station/plug_rule.h), runs each device's operation on a thread of its
// own beside the others, keeps the tally, holds the line while the record cannot be written or
// after too many failures in a row, and stops gracefully (the first stop) or at once (the second).
// What happens goes to its display as typed events (station/station_events.h). The command line
// shows them on a terminal or as JSON objects; a window can show them as widgets.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/plug_rule.h"
#include "station/station_events.h"

namespace brindle::station {

// How many devices in a row may fail before the station takes no more, unless told otherwise.
inline constexpr int kHaltAfter = 3;

struct StationTiming {
    std::chrono::milliseconds look{100};  // between two looks at the ports
    std::chrono::milliseconds settle = kSettle;
};

// Set once, by the second stop: every device's operation waits on it and stops at once.
class CutSignal {
  public:
    void raise();
    // Waits up to timeout; whether the cut came.
    bool wait(std::chrono::milliseconds timeout);

  private:
    std::mutex mutex_;
    std::condition_variable raised_;
    bool cut_ = false;
};

// A device the station takes on.
struct DeviceStart {
    std::size_t number = 0;  // 1 for the first device of the station, and on
    std::string port;
    std::string unit_serial;  // as scanned; "" without --scan-serial
};

// What the front end gives the station; each is called from the thread named.
struct StationParts {
    // The ports present now, every one: from the thread that runs the station.
    std::function<std::vector<SeenPort>()> look;
    // A device's operation to its end, its row written (or queued) by the front end as it ends:
    // from the device's own thread. It stops at once when cut is raised.
    std::function<DeviceEnd(const DeviceStart&, CutSignal& cut)> operate;
    // Why the record cannot be written now, "" while it can; asked at each look, which is when
    // the record tries its waiting rows again. May be empty: no record.
    std::function<std::string()> record_failure;
};

struct StationRules {
    int halt_after = kHaltAfter;  // 0: never
    bool scan_serial = false;     // ask for each unit's serial before it is flashed
    StationTiming timing;
};

class Station {
  public:
    Station(StationParts parts, StationRules rules, StationDisplay& display);
    // Whatever ended the station early, no device's thread outlives it: they are cut.
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Runs until stopped, or halted, or out of unit serials, and then until every device in
    // progress has ended. wait_for_stop(timeout) is the pause between two rounds, called on this
    // thread: it returns true when the operator asked for a stop (the first takes no new device,
    // the second cuts those in progress).
    void run(const std::function<bool(std::chrono::milliseconds)>& wait_for_stop);

    // The next unit's serial: it answers the oldest question, or the next one asked when none
    // waits (a scanner ahead of the station). Callable from any thread.
    void give_serial(std::string serial);
    // No serial will come any more: the station takes no new device once one waits for a serial
    // that cannot come. Callable from any thread.
    void serials_ended();

  private:
    struct Device {
        DeviceStart start;
        DeviceEnd end;
        std::atomic<bool> ended{false};
        std::thread thread;
    };

    void look(Clock::time_point now);
    void take_ended();
    void take_serials();
    void take_new(Clock::time_point now);
    void start(const std::string& port, std::string unit_serial);
    void stop();
    void halt_when_due(const DeviceEnd& end);
    bool takes_new() const;
    void show_tally();

    StationParts parts_;
    const StationRules rules_;
    StationDisplay& display_;
    PlugRule rule_;
    CutSignal cut_;
    std::list<Device> devices_;           // in progress; a list, as each thread holds its own
    std::deque<std::string> asking_;      // ports whose unit serial is wanted, the first asked
    bool asked_ = false;                  // the first of asking_ was asked
    std::deque<std::string> unanswered_;  // serials that came before their question

    std::mutex serials_mutex_;  // guards the two below
    std::deque<std::string> serials_;
    bool serials_ended_ = false;
    bool no_more_serials_ = false;  // a device waited for a serial that cannot come

    std::size_t started_ = 0;
    std::size_t completed_ = 0;
    std::size_t failed_ = 0;
    std::vector<DeviceEnd> streak_;  // the failures in a row, the last last
    int stops_ = 0;
    bool halted_ = false;
    std::string record_failure_;
    happened::Tally tally_;
    bool tally_shown_ = false;
};

}  // namespace brindle::station
