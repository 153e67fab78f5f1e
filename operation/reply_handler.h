// The reader thread and the phase machine: reads the bootloader's replies as a stream and answers
// each one the operation awaits with the next step of the exchange. A reply the current phase does
// not await changes nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>

#include "operation/operation.h"
#include "operation/operation_context.h"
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
    // Sends the awaited package again, after the bootloader's pause like any package, when no
    // acknowledgement has come for the re-send's count of wait-loop turns; false when none went.
    bool resend_awaited_package(std::stop_token stop);
    // A new operation: nothing read before it counts, and its replies are answered as operation
    // asks, whatever the operator chooses meanwhile. Called before its reader starts.
    void restart(const Operation& operation) {
        replies_.clear();
        operation_ = operation;
    }

  private:
    void handle_reply(std::stop_token stop, int code);
    // Once the bootloader has answered, the operation's first frame after the report that says
    // so: a flash's package 1, a factory reset's command.
    void send_first_package(std::stop_token stop);
    void send_factory_reset(std::stop_token stop);
    // Under the operation's lock: the device confirmed the operation's end.
    void report_completion();
    // After a completion: the wait loop ends, and its report of the elapsed time schedules the
    // clean-up, so that the port closes after that line.
    void release();
    // The bootloader's answer moves the operation on; false when it is not awaited any more.
    bool take_bootloader_answer();

    OperationContext& context_;
    OperationState& state_;
    OperationReport& report_;
    ReplyReader replies_;  // reader thread only
    Operation operation_;  // set before the reader starts
    // Taken by the bootloader's answer, a boot request, each package and its re-send, so that
    // frames go out in the order of the exchange: no boot request after the answer, and no re-sent
    // package after the next one. First in the order of locks (engine/operation_lock.h).
    std::mutex send_mutex_;
    // Package acknowledgements taken, counted as they arrive, before the send lock: a re-send
    // waiting out its pause under the lock sees one that came meanwhile.
    std::atomic<unsigned> package_answers_{0};
    // When the last package was handed to the port; under send_mutex_.
    std::chrono::steady_clock::time_point package_handed_{};
};

}  // namespace brindle
