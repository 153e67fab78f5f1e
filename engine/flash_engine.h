// The operations of the flasher, a firmware flash or a factory reset from Start to its end, as a
// part that a front end holds. The front end gives it the operator's choices, a display and its
// own thread for later work (engine/front_end.h); the engine never touches a widget or prints.
//
// Its parts, each with its own header:
//   FirmwareImage        the image, loading it from the firmware file, the packages cut from it
//   PortConnection       the port, its lock, opening it at the chosen rate, writing whole frames,
//                        closing
//   ReplyHandler         the reader thread and the phase machine
//   OperationController  Start, Done, shutdown and the worker thread
//   OperationCleanup     the controller's: closing the port after an operation and giving the
//                        controls back, as timers on the front end's thread
//   OperationLock        the operation's lock, which Start, Done and every step that must not
//                        outlive a stop take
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

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/front_end.h"
#include "engine/operation_context.h"
#include "engine/operation_controller.h"
#include "engine/reply_handler.h"

namespace brindle {

class FlashEngine {
    // First, so that the names below can refer into them.
    OperationContext context_;
    ReplyHandler replies_;
    OperationController controller_;

  public:
    // Every part of front_end must outlive the engine.
    explicit FlashEngine(FrontEnd front_end);
    // Ends the running operation's threads and closes its port; later work it had handed to the
    // front end's thread then does nothing.
    ~FlashEngine();
    FlashEngine(const FlashEngine&) = delete;
    FlashEngine& operator=(const FlashEngine&) = delete;

    // Front end's thread.
    void start_flashing() { controller_.start_flashing(); }
    void stop_flashing() { controller_.stop_flashing(); }
    // Ends the threads of the running operation (at most the write in progress) and closes the
    // port. Safe to call more than once.
    void shutdown() { controller_.shutdown(); }

    // Image and packages. A stop requested through stop ends the read; nothing is reported then.
    bool read_file(const std::string& filename, std::stop_token stop = {}) {
        return context_.image.load(filename, image_reading(context_.choices().raw_image), stop,
                                   context_.report);
    }
    std::vector<std::uint8_t> prepare_package(int package_index) {
        return context_.prepare_package(package_index);
    }

    // Port.
    bool connect_serial() {
        return context_.connection.connect(context_.choices(), context_.timing, context_.report);
    }
    void cleanup() { controller_.cleanup(); }
    // The port of the current or most recent operation.
    std::shared_ptr<SerialPort> port() const { return context_.connection.port(); }

    // Acts on one chunk as if the reader had read it, outside any operation's stop.
    void handle_received_data(std::span<const std::uint8_t> data) {
        replies_.handle_chunk(std::stop_token{}, data);
    }

    // Where the current or most recent operation stands.
    Phase phase() const { return context_.state.phase; }

    // Set before Start; the operation reads them as it goes.
    Timing& timing = context_.timing;
    // The operation's state and the image it sends.
    OperationState& state = context_.state;
    FirmwareImage& image = context_.image;
};

}  // namespace brindle
