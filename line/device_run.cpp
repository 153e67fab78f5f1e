/*
 * Runs one device's operation and hands its result to the recorder once, whether the run returned
 * or threw a std::exception.
 */
#include "line/device_run.h"

#include <exception>

namespace brindle {

PortResult run_device(const std::string& port, const OperatorChoices& choices, RunOutput& output,
                      const RunTiming& timing, const StopWait& stop, const DeviceRecorder& recorder,
                      const DeviceFacts& facts) {
    // Stands if the run throws before its result is taken: the port with OperationError.
    PortResult result{port, ExitCode::OperationError, ""};
    try {
        UnattendedRun run(choices, output, timing);
        run.run(stop);
        result = run.result();
    } catch (const std::exception& error) {
        result.message = std::string("the operation failed: ") + error.what();
    }
    recorder.record(facts, result);
    return result;
}

}  // namespace brindle
