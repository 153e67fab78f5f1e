// What a station tells its front end, as typed events: a front end turns each into its own lines,
// objects or widgets, and visits them with an overload set (engine/overloaded.h), so that an
// event it does not handle fails to compile.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace brindle::station {

// How a device's operation ended, as the front end that ran it says.
struct DeviceEnd {
    bool completed = false;
    bool cut = false;     // a second stop cut it short
    std::string outcome;  // the engine's own name for the end: "completed", "no_answer", ...
    std::string reason;   // why it failed, in the operator's words; "" for a completion
    double seconds = 0;   // from its start to its end
};

namespace happened {

// The unit on port is wanted: its serial, before it is flashed (--scan-serial). One question at a
// time, in the order the devices came.
struct SerialWanted {
    std::string port;
};
// A device's operation began.
struct DeviceStarted {
    std::size_t number = 0;  // 1 for the first device of the station, and on
    std::string port;
    std::string unit_serial;
};
// A device's verdict.
struct DeviceEnded {
    std::size_t number = 0;
    std::string port;
    std::string unit_serial;
    DeviceEnd end;
};
// The first stop: no new device; those in progress go on to their ends.
struct Finishing {
    std::size_t in_progress = 0;
};
// The second stop: the devices in progress are cut.
struct Cutting {
    std::size_t in_progress = 0;
};
// Too many devices failed in a row: no new device, and why.
struct Halted {
    std::string why;
};
// The unit serials ran out (their input ended) while the device on port waited for one: no new
// device.
struct SerialsEnded {
    std::string port;
};
// The record cannot be written now (failure, with the system's reason), or can again ("").
// While it cannot, no new device is taken.
struct RecordFailing {
    std::string failure;
};
// Where the station stands; sent whenever a figure changes.
struct Tally {
    std::size_t in_progress = 0;
    std::size_t completed = 0;
    std::size_t failed = 0;
    std::size_t waiting_to_be_unplugged = 0;
    bool finishing = false;  // stopped, with devices still in progress
    bool halted = false;
    bool record_failing = false;
    bool operator==(const Tally&) const = default;
};

}  // namespace happened

using StationEvent =
    std::variant<happened::SerialWanted, happened::DeviceStarted, happened::DeviceEnded,
                 happened::Finishing, happened::Cutting, happened::Halted, happened::SerialsEnded,
                 happened::RecordFailing, happened::Tally>;

class StationDisplay {
  public:
    virtual ~StationDisplay() = default;
    // Called on the thread that runs the station, in the order things happened.
    virtual void show(const StationEvent& event) = 0;
};

}  // namespace brindle::station
