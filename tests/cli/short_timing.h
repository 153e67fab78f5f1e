// The timing of brindle-flash-short-timing, which the tests that run it measure against.
#pragma once

#include "cli/run_timing.h"
#include "testing/fast_timing.h"

namespace brindle::testing {

inline cli::RunTiming short_timing() {
    cli::RunTiming timing{fast_timing(), {}, {}};
    timing.engine.operation_timeout = std::chrono::seconds(3);
    timing.engine.stopped_gap = std::chrono::milliseconds(1000);
    timing.watch.no_progress_limit = std::chrono::seconds(2);
    timing.station.settle = std::chrono::milliseconds(300);
    return timing;
}

}  // namespace brindle::testing
