// One device's operation to its end, on the thread it runs on, and its row in the record: the
// command line's run on several ports and the station both run each device through it.
#pragma once

#include <string>

#include "line/device_recorder.h"
#include "line/run_output.h"
#include "line/run_timing.h"
#include "line/unattended_run.h"
#include "operation/operator_choices.h"

namespace brindle {

// Runs choices' operation on port (as given) unattended until it ends or stop says why it must,
// and hands its result to recorder. An unexpected failure becomes the device's error: nothing
// escapes the thread.
PortResult run_device(const std::string& port, const OperatorChoices& choices, RunOutput& output,
                      const RunTiming& timing, const StopWait& stop, const DeviceRecorder& recorder,
                      const DeviceFacts& facts);

}  // namespace brindle
