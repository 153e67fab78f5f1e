// The timing of a run without a person: the engine's pauses and time-out, how the operation is
// watched, and how often a station looks at its ports and how long a plug must settle. Tests
// shorten both, so that a run can outlast them in test time.
#pragma once

#include "operation/timing.h"
#include "station/station.h"

namespace brindle {

struct RunTiming {
    Timing engine;
    WatchTiming watch;
    station::StationTiming station;
};

}  // namespace brindle
