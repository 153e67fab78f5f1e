// The command line's timing: the engine's pauses and time-out, and how the command line watches
// the operation. Tests shorten both, so that a run can outlast them in test time.
#pragma once

#include "engine/timing.h"

namespace brindle::cli {

struct RunTiming {
    Timing engine;
    WatchTiming watch;
};

}  // namespace brindle::cli
