// What the parts of the engine share: the front end, the timing, the operation's lock, where the
// operation stands, the image, the port and the report; and the steps more than one part takes
// (preparing a package, the clean-up).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/firmware_image.h"
#include "engine/front_end.h"
#include "engine/operation_lock.h"
#include "engine/operation_report.h"
#include "engine/operation_state.h"
#include "engine/port_connection.h"
#include "engine/timing.h"

namespace brindle {

class OperationContext {
  public:
    explicit OperationContext(FrontEnd front_end);
    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

    OperatorChoices choices() const { return choices_.choices(); }

    // The frame of a package, with the progress, package count and offset it brings.
    std::vector<std::uint8_t> prepare_package(int package_index);
    void write_frame(std::span<const std::uint8_t> frame) { connection.write_frame(frame); }
    // Closes the port after a pause that lets the device take the last frame, then gives the
    // controls back; at once when no port is open.
    void cleanup();
    // The clean-up after completion, once the device has had its time.
    void schedule_cleanup();
    // Under the operation's lock. Reports the end once; a final end also ends the phase machine.
    // cause: as OperationReport::end takes it.
    void end_operation(Outcome outcome, std::string cause = {});

    // Runs work on the front end's thread after delay, unless the engine is gone by then.
    void run_later(std::chrono::milliseconds delay, std::function<void()> work);
    // Work posted by run_later does nothing from now on; waits for any that is running.
    void retire();

    Timing timing;
    OperationLock operation_lock;  // before report, which takes it
    OperationState state;
    FirmwareImage image;
    PortConnection connection;
    OperationReport report;
    std::atomic<int> generation{0};  // counts operations; a stale clean-up does nothing

  private:
    // Shared with the work posted to the front end, which may run after the engine has gone.
    struct Lifeline {
        std::mutex mutex;
        bool alive = true;  // guarded by mutex
    };

    const ChoiceSource& choices_;
    FrontEndThread& thread_;
    std::shared_ptr<Lifeline> lifeline_ = std::make_shared<Lifeline>();
};

}  // namespace brindle
