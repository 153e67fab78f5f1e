/*
 * Closes the port and returns the controls through delayed work on the front end's thread. Each
 * piece of work passes two tests when its time comes: the lifeline tells whether this object still
 * exists, and the generation whether the work is still wanted.
 */
#include "operation/operation_cleanup.h"

#include "operation/last_resort.h"

namespace brindle {

OperationCleanup::OperationCleanup(FrontEndThread& thread, const Timing& timing,
                                   PortConnection& connection, OperationReport& report)
    : thread_(thread), timing_(timing), connection_(connection), report_(report) {}

OperationCleanup::~OperationCleanup() {
    std::lock_guard lock(lifeline_->mutex);
    lifeline_->alive = false;
}

void OperationCleanup::run() {
    const auto target = connection_.port();
    if (!target || !target->is_open()) {
        report_.controls(true);
        return;
    }
    // If this is 4 and drop_pending makes it 5 during the pause, the work finds 4 != 5 and leaves
    // port and controls alone.
    const int operation = generation_.load();
    run_later(timing_.cleanup_pause, [this, target, operation] {
        last_resort(report_.display(), [&] {
            if (operation != generation_.load()) {
                return;  // a newer operation has taken over the port and the controls
            }
            target->close();
            report_.log("Serial port closed", Tone::info);
            report_.controls(true);
        });
    });
}

void OperationCleanup::schedule() {
    const int operation = generation_.load();
    run_later(timing_.cleanup_delay, [this, operation] {
        last_resort(report_.display(), [&] {
            if (operation == generation_.load()) {
                run();
            }
        });
    });
}

void OperationCleanup::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    // The work shares ownership of the lifeline, so its mutex outlives this object. Holding it
    // while work runs makes the destructor wait; work that calls run_later again relies on the
    // front end not running it inline, which would lock the mutex twice.
    thread_.run_later(delay, [lifeline = lifeline_, work = std::move(work)] {
        std::lock_guard lock(lifeline->mutex);
        if (lifeline->alive) {
            work();
        }
    });
}

}  // namespace brindle
