// The operations of the flasher, a firmware flash or a factory reset from Start to its end, as a
// part that a front end holds. The front end hands it the operator's choices at Start, gives it a
// display for its events and its own thread for later work (engine/front_end.h); the engine never
// touches a widget or prints. Its face is Start, Done, shutdown and the events it shows; the test
// benches reach further in through testing/engine_probe.h.
//
// Its parts, each with its own header:
//   Operation            the operation as Start fixed it: kind, rate, port, image, package pause
//   FirmwareImage        the image, loading it from the firmware file, the packages cut from it
//   PortConnection       the port, its lock, opening it at the operation's rate, writing whole
//                        frames, closing
//   ReplyHandler         the reader thread and the phase machine
//   OperationController  Start, Done, shutdown and the worker thread
//   OperationCleanup     the controller's: closing the port after an operation and giving the
//                        controls back, as timers on the front end's thread
//   OperationLock        the operation's lock, which Start, Done and every step that must not
//                        outlive a stop take; the order of the engine's locks is written there
//   OperationContext     what they share, and the steps more than one of them takes
//
// Names kept from the device's tooling whose meaning is not obvious:
//   stime           wait-loop turns without a reply; after many the package goes again
//   full_packet_ui  the number of packages, the shorter last one included
//   full_packets    the number of packages of a full 256 bytes
//   last_packet     the byte count of the shorter last package; 0 when there is none
//   current_index   the package being sent, from 1
//   check_command   (protocol/frames.h) recognises a reply and gives its code
#pragma once

#include <optional>

#include "operation/front_end.h"
#include "operation/operation_context.h"
#include "operation/operation_controller.h"
#include "operation/operator_choices.h"
#include "operation/reply_handler.h"

namespace brindle {

namespace testing {
class EngineProbe;
}

class FlashEngine {
  public:
    // Every part of front_end must outlive the engine. timing: the pauses and time-outs of every
    // operation it runs; tests and the command line's test runs shorten them.
    explicit FlashEngine(FrontEnd front_end, const Timing& timing = {});
    // Ends the running operation's threads and closes its port; later work it had handed to the
    // front end's thread then does nothing.
    ~FlashEngine();
    FlashEngine(const FlashEngine&) = delete;
    FlashEngine& operator=(const FlashEngine&) = delete;

    // Front end's thread. Start: fixes the operation that choices make and starts it, or says why
    // it starts none; nothing the front end chooses afterwards changes that operation.
    std::optional<StartRefusal> start_flashing(const OperatorChoices& choices) {
        return controller_.start_flashing(choices);
    }
    // Done.
    void stop_flashing() { controller_.stop_flashing(); }
    // Ends the threads of the running operation (at most the write in progress) and closes the
    // port. Safe to call more than once.
    void shutdown() { controller_.shutdown(); }

  private:
    friend class testing::EngineProbe;

    OperationContext context_;
    ReplyHandler replies_;
    OperationController controller_;
};

}  // namespace brindle
