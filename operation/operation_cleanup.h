// The clean-up after an operation: the port closes once the device has had its time, and the
// controls come back. The pauses run as the front end's timers, so that its thread stays free
// meanwhile; work still pending when this part goes does nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "operation/front_end.h"
#include "operation/operation_report.h"
#include "operation/port_connection.h"
#include "operation/timing.h"

namespace brindle {

class OperationCleanup {
  public:
    // Each part must outlive this one.
    OperationCleanup(FrontEndThread& thread, const Timing& timing, PortConnection& connection,
                     OperationReport& report);
    // Pending work does nothing from now on; waits for any that is running.
    ~OperationCleanup();
    OperationCleanup(const OperationCleanup&) = delete;
    OperationCleanup& operator=(const OperationCleanup&) = delete;

    // Closes the port after a pause that lets the device take the last frame, then gives the
    // controls back; at once when no port is open.
    void run();
    // The clean-up after completion, once the device has had its time.
    void schedule();
    // A clean-up scheduled or pausing before now does nothing: a newer operation or a stop has
    // the port and the controls.
    void drop_pending() { ++generation_; }

  private:
    // Shared with the work posted to the front end, which may run after this part has gone.
    struct Lifeline {
        std::mutex mutex;
        bool alive = true;  // guarded by mutex
    };

    // Runs work on the front end's thread after delay, unless this part is gone by then.
    void run_later(std::chrono::milliseconds delay, std::function<void()> work);

    FrontEndThread& thread_;
    const Timing& timing_;
    PortConnection& connection_;
    OperationReport& report_;
    std::atomic<int> generation_{0};
    std::shared_ptr<Lifeline> lifeline_ = std::make_shared<Lifeline>();
};

}  // namespace brindle
