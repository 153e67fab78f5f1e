// Start, Done, and the worker thread that drives an operation to its end.
#include "operation/operation_controller.h"

#include <variant>

#include "base/text_format.h"
#include "operation/image_loading.h"
#include "operation/interruptible.h"
#include "operation/last_resort.h"
#include "operation/no_answer_hint.h"
#include "operation/start_check.h"
#include "protocol/frames.h"

namespace brindle {

struct OperationController::Run {
    explicit Run(Operation fixed) : operation(std::move(fixed)) {}

    const Operation operation;
    std::stop_source stop;
    std::thread worker;
    std::thread reader;  // started by the worker

    // Requests the end and waits for it: at most the pause or the write in progress.
    ~Run() {
        stop.request_stop();
        if (worker.joinable()) {
            worker.join();
        }
        if (reader.joinable()) {
            reader.join();
        }
    }
};

namespace {

// "Firmware Flash", as in "Starting Firmware Flash at 115200 baud".
const char* starting_name(OperationKind kind) {
    switch (kind) {
        case OperationKind::flash:
            return "Firmware Flash";
        case OperationKind::factory_reset:
            return "Factory Reset";
    }
    return "";
}

}  // namespace

OperationController::OperationController(OperationContext& context, ReplyHandler& replies,
                                         FrontEndThread& thread)
    : context_(context),
      state_(context.state),
      report_(context.report),
      replies_(replies),
      cleanup_(thread, context.timing, context.connection, context.report) {}

OperationController::~OperationController() {
    shutdown();
}

std::optional<StartRefusal> OperationController::start_flashing(const OperatorChoices& choices) {
    std::variant<Operation, StartRefusal> checked = check_start(choices, report_);
    if (auto* refusal = std::get_if<StartRefusal>(&checked)) {
        return std::move(*refusal);
    }
    Operation operation = std::get<Operation>(std::move(checked));

    // The threads of an ended operation may still be finishing a pause or a write; the new worker
    // waits for them before it touches the state or the port.
    std::unique_ptr<Run> previous = std::move(current_);
    {
        // The ended operation can report nothing more once its stop is requested.
        std::lock_guard lock(context_.operation_lock.mutex());
        if (previous) {
            previous->stop.request_stop();
        }
        report_.begin();
    }

    report_.line_rate(operation.rate);
    report_.controls(false);
    state_.running = true;
    report_.log(std::string("Starting ") + starting_name(operation.kind) + " at " +
                    operation.rate.text() + " baud",
                Tone::info);

    cleanup_.drop_pending();
    current_ = std::make_unique<Run>(std::move(operation));
    Run& run = *current_;
    run.worker = std::thread([this, &run, previous = std::move(previous)]() mutable {
        last_resort(report_.display(), [&] { run_flashing(run, std::move(previous)); });
    });
    return std::nullopt;
}

void OperationController::stop_flashing() {
    {
        std::lock_guard lock(context_.operation_lock.mutex());
        if (current_) {
            current_->stop.request_stop();
        }
        state_.running = false;
        // Once the device's acknowledgement of the install is reported, the firmware is in it:
        // only its leaving the bootloader goes unconfirmed, and the operation is not called
        // stopped. The report's milestones are this operation's, even while the threads of the
        // one before are still finishing.
        if (report_.reported_reached().install_acknowledged) {
            const std::string installed =
                "Firmware installed; the exit from boot mode was not confirmed";
            report_.log(installed, Tone::warning);
            report_.status("Installed, exit not confirmed", Tone::warning);
            context_.end_operation(Outcome::stopped, installed);
        } else {
            const std::string stopped = "Operation stopped by user";
            report_.log(stopped, Tone::error);
            report_.status("Stopped", Tone::error);
            context_.end_operation(Outcome::stopped, stopped);
        }
        // A clean-up already scheduled by a completion would report after the stop's lines; the
        // port stays open, as after any Done, until the next Start or the end of the program.
        cleanup_.drop_pending();
    }
    report_.controls(true);
}

void OperationController::shutdown() {
    if (current_) {
        current_->stop.request_stop();
    }
    state_.running = false;
    current_.reset();
    context_.connection.close();
}

void OperationController::prepare_new_operation(const Operation& operation,
                                                std::unique_ptr<Run> previous) {
    previous.reset();
    // A port left open by Done or by a wait loop without an answer would keep this operation off
    // the same line.
    context_.connection.close();
    // Every operation starts as the first one of a run does, and judges replies by its own
    // phase only.
    state_.restart();
    replies_.restart(operation);
}

void OperationController::run_flashing(Run& run, std::unique_ptr<Run> previous) {
    const std::stop_token stop = run.stop.get_token();
    const Operation& operation = run.operation;
    try {
        prepare_new_operation(operation, std::move(previous));
        // A thread of the ended operation may have cleared the flag after Start set it; Done
        // takes the operation's lock too, so it cannot be lost between the test and the store.
        if (!context_.operation_lock.run_unless_stopped(stop, [&] { state_.running = true; })) {
            return;
        }
        switch (operation.kind) {
            case OperationKind::flash:
                report_.log("Starting firmware flash...", Tone::info);
                break;
            case OperationKind::factory_reset:
                report_.log("Starting factory reset...", Tone::info);
                break;
        }
        if (sends_image(operation.kind) &&
            !load_image(context_.image, operation.firmware, stop, context_.report)) {
            report_.report(stop, [&] {
                report_.log("Failed to read firmware file", Tone::error);
                context_.end_operation(Outcome::file_refused);
                report_.controls(true);
            });
            return;
        }
        if (!context_.connection.connect(operation, context_.timing, context_.report, stop)) {
            report_.report(stop, [&] {
                report_.log("Failed to connect to serial port", Tone::error);
                context_.end_operation(Outcome::port_failure);
                report_.controls(true);
            });
            return;
        }
        if (!report_.report(stop, [&] {
                // A port whose line the tool does not set says so in place of the rate.
                const std::string note = context_.connection.port()->line_note();
                report_.log(
                    "Connected to " + operation.port.name +
                        (note.empty() ? " at " + operation.rate.text() + " baud" : "; " + note),
                    Tone::success);
                report_.status("Connected", Tone::success);
            })) {
            return;
        }
        run.reader = std::thread([this, stop, target = context_.connection.port()] {
            last_resort(report_.display(), [&] { replies_.read_serial_data(stop, target); });
        });
        report_.report(stop, [&] {
            report_.log("Requesting boot mode...", Tone::info);
            report_.status("Requesting boot", Tone::warning);
        });
        replies_.request_boot_while_unanswered();
        pause_for(stop, context_.timing.after_boot_request);
        wait_loop(run);
    } catch (const std::exception& error) {
        report_.report(stop, [&] {
            const std::string failure = std::string("Error during operation: ") + error.what();
            report_.log(failure, Tone::error);
            report_.status("Error", Tone::error);
            state_.running = false;
            context_.end_operation(Outcome::device_error, failure);
            cleanup_.run();
        });
    }
}

bool OperationController::stalled(bool listening) const {
    // Once the boot requests have gone unanswered the operation listens for a late answer with no
    // time-out: the window waits for its operator, the command line has its own limit. A
    // completion already reported is no stall either, whatever its last pause takes.
    if ((listening && state_.phase == Phase::awaiting_bootloader) || state_.phase == Phase::ended) {
        return false;
    }
    return std::chrono::steady_clock::now() - state_.moved_at.load() >=
           context_.timing.operation_timeout;
}

bool OperationController::time_out(Run& run, bool listening) {
    bool ended = false;
    context_.operation_lock.run_unless_stopped(run.stop.get_token(), [&] {
        if (!stalled(listening)) {
            return;  // a reply came in at the boundary and carries the operation on
        }
        const std::string timed_out =
            "Operation timed out (" + duration_words(context_.timing.operation_timeout) + ")";
        report_.log(timed_out, Tone::error);
        report_.status("Timed out", Tone::error);
        state_.running = false;
        context_.end_operation(Outcome::timed_out, timed_out);
        cleanup_.run();
        // Whatever the reader was about to report would follow the end.
        run.stop.request_stop();
        ended = true;
    });
    return ended;
}

bool OperationController::resumed(std::chrono::steady_clock::time_point& last_turn) {
    const auto now = std::chrono::steady_clock::now();
    const bool stopped = now - last_turn >= context_.timing.stopped_gap;
    last_turn = now;
    if (stopped) {
        state_.moved_at = now;
        state_.stime = 0;
    }
    return stopped;
}

void OperationController::wait_loop(Run& run) {
    using Clock = std::chrono::steady_clock;
    const Operation& operation = run.operation;
    const std::stop_token stop = run.stop.get_token();
    const auto start = Clock::now();
    state_.moved_at = start;
    auto last_turn = start;
    bool listening = false;  // the boot requests went unanswered
    while (!stop.stop_requested() && state_.running) {
        if (!pause_for(stop, context_.timing.wait_loop_poll)) {
            break;
        }
        // A line that failed (a device gone, a server that closed the connection) ends the
        // operation at once, with the line's first failure as its cause; after a completion the
        // line has done its part.
        if (state_.phase != Phase::ended) {
            if (const std::optional<SerialError> failure = context_.connection.failure()) {
                throw *failure;
            }
        }
        // A reply that waited on the line through a stop is read before anything is decided: the
        // reader gets the time a device gets to answer a boot request.
        if (resumed(last_turn)) {
            if (!pause_for(stop, context_.timing.boot_resend_pause)) {
                break;
            }
            last_turn = Clock::now();
            continue;
        }
        if (stalled(listening)) {
            if (time_out(run, listening)) {
                return;
            }
            continue;
        }
        // Boot requests go out only until the bootloader answers; after that the loop watches
        // the transfer, the completion and the time-out.
        if (state_.phase == Phase::awaiting_bootloader) {
            if (listening) {
                continue;
            }
            if (state_.enterboot_count < context_.timing.boot_resends) {
                if (replies_.request_boot_while_unanswered()) {
                    ++state_.enterboot_count;
                    pause_for(stop, context_.timing.boot_resend_pause);
                }
                continue;
            }
            const std::string busy = "Bootloader may be busy";
            report_.report(stop, [&] {
                if (!slow_line(operation.rate)) {
                    report_.log(busy, Tone::error);
                    report_.log(no_answer_hint(operation.port.name, operation.rate), Tone::detail);
                    report_.status("Waiting", Tone::error);
                }
                context_.end_operation(Outcome::no_answer, busy);
            });
            listening = true;
            continue;
        }
        if (state_.phase == Phase::transfer &&
            state_.stime.fetch_add(1) + 1 > context_.timing.resend_iterations) {
            replies_.resend_awaited_package(stop);
        }
    }

    // A stopped operation reports nothing more. The clean-up after a completion follows this
    // report, so that the port closes after it whatever the pauses before the clean-up.
    if (!state_.running) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string seconds = seconds_text(elapsed);
        report_.report(stop, [&] {
            report_.log("Operation completed successfully in " + seconds + " seconds",
                        Tone::success);
            report_.status("Completed", Tone::success);
            report_.progress(100);
            cleanup_.schedule();
        });
    }
}

}  // namespace brindle
