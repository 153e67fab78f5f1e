// Start, Done and shutdown, and the worker thread that drives an operation to its end.
//
// Threads: the front end's thread calls start_flashing, stop_flashing and shutdown; each operation
// runs one worker (run_flashing) and one reader. Each operation has a stop source of its own: Done,
// a new Start and shutdown request it, every pause of both threads wakes on it, and a stopped
// operation reports nothing more. The clean-up after an operation is the controller's too; the
// worker schedules it once it has reported a completion.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "operation/front_end.h"
#include "operation/operation.h"
#include "operation/operation_cleanup.h"
#include "operation/operation_context.h"
#include "operation/operator_choices.h"
#include "operation/reply_handler.h"

namespace brindle {

class OperationController {
  public:
    // thread runs the clean-up's pauses.
    OperationController(OperationContext& context, ReplyHandler& replies, FrontEndThread& thread);
    // Ends the running operation's threads, see shutdown; a clean-up still pending then does
    // nothing.
    ~OperationController();
    OperationController(const OperationController&) = delete;
    OperationController& operator=(const OperationController&) = delete;

    // Front end's thread. Fixes the operation that choices make and starts it, or says why not.
    std::optional<StartRefusal> start_flashing(const OperatorChoices& choices);
    void stop_flashing();
    // Ends the threads of the running operation (at most the write in progress) and closes the
    // port. Safe to call more than once.
    void shutdown();
    // Closes the port after the device's pause and gives the controls back.
    void cleanup() { cleanup_.run(); }

  private:
    // An operation as it runs: the value Start fixed, its threads and their stop.
    struct Run;

    void run_flashing(Run& run, std::unique_ptr<Run> previous);
    void prepare_new_operation(const Operation& operation, std::unique_ptr<Run> previous);
    void wait_loop(Run& run);
    // Whether the program was stopped, or the machine slept, since the turn at last_turn, which
    // becomes now; the time-out and the re-send then count afresh.
    bool resumed(std::chrono::steady_clock::time_point& last_turn);
    // Whether nothing the operation awaits has come for the time-out.
    bool stalled(bool listening) const;
    // Under the operation's lock: ends a stalled operation unless a reply has come meanwhile.
    bool time_out(Run& run, bool listening);

    OperationContext& context_;
    OperationState& state_;
    OperationReport& report_;
    ReplyHandler& replies_;
    OperationCleanup cleanup_;      // before current_, whose threads use it
    std::unique_ptr<Run> current_;  // front end's thread only
};

}  // namespace brindle
