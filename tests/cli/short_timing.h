// The timing of brindle-flash-short-timing, which the tests that run it measure against.
#pragma once

#include "line/run_timing.h"
#include "testing/fast_timing.h"

namespace brindle::testing {

// The engine's re-send of an unanswered package keeps its own pace (some 1 s): the give-up comes
// after two of them, and the engine's time-out after the give-up, each with seconds to spare, so
// that which of them ended a stall shows.
inline RunTiming short_timing() {
    RunTiming timing{fast_timing(), {}, {}};
    timing.engine.operation_timeout = std::chrono::seconds(5);
    timing.engine.stopped_gap = std::chrono::milliseconds(1000);
    timing.watch.no_progress_limit = std::chrono::seconds(3);
    timing.station.settle = std::chrono::milliseconds(300);
    return timing;
}

}  // namespace brindle::testing
