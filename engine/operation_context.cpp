/*
 * Carries out the steps the engine's parts share: preparing a package, ending an operation and
 * closing the port afterwards. Delayed work goes through run_later, which wraps it in a check that
 * the engine still exists. Clean-up work also compares the generation it was posted under with the
 * current one, so it leaves a newer operation alone.
 */
#include "engine/operation_context.h"

#include "engine/last_resort.h"
#include "protocol/constants.h"

namespace brindle {

OperationContext::OperationContext(FrontEnd front_end)
    : report(front_end.display, operation_lock),
      choices_(front_end.choices),
      thread_(front_end.thread) {}

std::vector<std::uint8_t> OperationContext::prepare_package(int package_index) {
    std::vector<std::uint8_t> frame = image.package(package_index);
    const int count = image.full_packet_ui;
    report.progress(static_cast<double>(package_index) / count * 100.0);
    report.packages(package_index, count);
    // Packages count from 1, so package 3 starts two frames into the image.
    report.offset(static_cast<std::size_t>(package_index - 1) * PACKAGE_FRAME);
    return frame;
}

void OperationContext::cleanup() {
    const auto target = connection.port();
    if (!target || !target->is_open()) {
        report.controls(true);
        return;
    }
    // The pause runs as a timer so that the front end's thread stays free meanwhile.
    const int operation = generation.load();
    run_later(timing.cleanup_pause, [this, target, operation] {
        last_resort(report.display(), [&] {
            if (operation != generation.load()) {
                return;  // a newer operation has taken over the port and the controls
            }
            target->close();
            report.log("Serial port closed", Tone::info);
            report.controls(true);
        });
    });
}

void OperationContext::schedule_cleanup() {
    const int operation = generation.load();
    // The generation is tested here and again after the pause in cleanup, as a new operation may
    // start during either wait.
    run_later(timing.cleanup_delay, [this, operation] {
        last_resort(report.display(), [&] {
            if (operation == generation.load()) {
                cleanup();
            }
        });
    });
}

void OperationContext::end_operation(Outcome outcome, std::string cause) {
    if (report.ended()) {
        return;
    }
    // The phase machine has ended before anyone learns of the end.
    if (outcome != Outcome::no_answer) {
        // no_answer leaves the phase as it is, so that a late reply can still be acted on.
        state.phase = Phase::ended;
    }
    report.end(outcome, std::move(cause));
}

void OperationContext::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    thread_.run_later(delay, [lifeline = lifeline_, work = std::move(work)] {
        // Held while work runs, which makes retire wait for it; work that called retire itself
        // would deadlock.
        std::lock_guard lock(lifeline->mutex);
        if (lifeline->alive) {
            work();
        }
    });
}

void OperationContext::retire() {
    std::lock_guard lock(lifeline_->mutex);
    lifeline_->alive = false;
}

}  // namespace brindle
