// The reader thread and the phase machine: reads the bootloader's replies as a stream and answers
// each one the operation awaits with the next step of the exchange. A reply the current phase does
// not await changes nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>

#include "engine/operation_context.h"
#include "protocol/reply_reader.h"

namespace brindle {

class ReplyHandler {
  public:
    explicit ReplyHandler(OperationContext& context)
        : context_(context), state_(context.state), report_(context.report) {}

    // The reader thread: reads the port until the operation ends or stop is requested.
    void read_serial_data(std::stop_token stop, std::shared_ptr<SerialPort> port);
    // Acts on one chunk read from the port; reader thread only.
    void handle_chunk(std::stop_token stop, std::span<const std::uint8_t> data);
    // Sends the boot request while the bootloader has not answered; false once it has.
    bool request_boot_while_unanswered();
    // A new operation: nothing read before it counts. Called before its reader starts.
    void restart() { replies_.clear(); }

  private:
    void handle_reply(std::stop_token stop, int code);
    // The bootloader's answer moves the operation on; false when it is not awaited any more.
    bool take_bootloader_answer();

    OperationContext& context_;
    OperationState& state_;
    OperationReport& report_;
    ReplyReader replies_;  // reader thread only
    // When the last package was handed to the port; reader thread only.
    std::chrono::steady_clock::time_point package_handed_{};
    // The bootloader's answer and a boot request both take it, so that no boot request follows
    // the answer.
    std::mutex phase_mutex_;
};

}  // namespace brindle
