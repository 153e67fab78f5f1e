// The operations of the flasher: a firmware flash or a factory reset, from Start to its end.
//
// Threads: the front end's thread calls start_flashing, stop_flashing and shutdown; each operation
// runs one worker (run_flashing) and one reader (read_serial_data). Flags and counters are atomic.
// Each operation has a stop source of its own: Done, a new Start and shutdown request it, every
// pause of both threads wakes on it, and a stopped operation reports nothing more.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/operation_phase.h"
#include "engine/operator_interface.h"
#include "engine/serial_port.h"
#include "engine/timing.h"
#include "protocol/reply_reader.h"

namespace brindle {

class FlashEngine : public OperatorInterface {
  public:
    FlashEngine();
    // Derived front ends must call shutdown() in their own destructor, while the display they
    // implement still exists.
    ~FlashEngine() override;

    // Front end's thread.
    void start_flashing();
    void stop_flashing();
    // Ends the threads of the running operation (at most the write in progress) and closes the
    // port. Safe to call more than once.
    void shutdown();

    // Image and packages. A stop requested through stop ends the read; nothing is reported then.
    bool read_file(const std::string& filename, std::stop_token stop = {});
    std::vector<std::uint8_t> prepare_package(int package_index);

    // Port.
    bool connect_serial();
    void cleanup();

    // Reply handler: acts on one chunk read from the port.
    void handle_received_data(std::span<const std::uint8_t> data);

    Timing timing;

    // Operation state.
    std::shared_ptr<SerialPort> ser;  // guarded by ser_mutex_ once threads run
    std::vector<std::uint8_t> buffer;
    std::size_t file_len = 0;
    int full_packets = 0;
    int last_packet = 0;
    int full_packet_ui = 0;
    std::atomic<int> current_index{1};
    std::atomic<bool> done{false};
    std::atomic<bool> download_flag{false};
    std::atomic<int> stime{0};
    std::atomic<bool> reset{false};
    std::atomic<int> enterboot_count{0};
    std::atomic<bool> is_flashing{false};

    // The port of the current or most recent operation.
    std::shared_ptr<SerialPort> port() const;

    // Where the current or most recent operation stands.
    Phase phase() const { return phase_; }

  private:
    struct Operation;

    void run_flashing(Operation& operation, std::unique_ptr<Operation> previous);
    void wait_loop(std::stop_token stop);
    void read_serial_data(std::stop_token stop, std::shared_ptr<SerialPort> port);
    void handle_chunk(std::stop_token stop, std::span<const std::uint8_t> data);
    void handle_reply(std::stop_token stop, int code);
    // The bootloader's answer moves the operation on; false when it is not awaited any more.
    bool take_bootloader_answer();
    // Sends the boot request while the bootloader has not answered; false once it has.
    bool request_boot_while_unanswered();
    // Reports the end once per operation; called under report_mutex_.
    void end_operation(Outcome outcome);
    void write_frame(std::span<const std::uint8_t> frame);
    void schedule_cleanup();
    int rate_choice() const;
    void prepare_new_operation(std::unique_ptr<Operation> previous);

    // Runs report_fn (whatever reaches the display) unless stop was requested; Done takes the same
    // lock, so nothing of a stopped operation shows after the stop's own lines.
    template <typename Report>
    bool report(std::stop_token stop, Report&& report_fn);

    mutable std::mutex ser_mutex_;
    std::mutex report_mutex_;
    std::unique_ptr<Operation> current_;  // front end's thread only
    std::atomic<int> generation_{0};      // counts operations; a stale clean-up does nothing
    ReplyReader replies_;                 // reader thread only
    // When the last package was handed to the port; reader thread only.
    std::chrono::steady_clock::time_point package_handed_{};
    // The phase changes on the reader thread; the bootloader's answer and a boot request also
    // take phase_mutex_, so that no boot request follows the answer.
    std::atomic<Phase> phase_{Phase::awaiting_bootloader};
    std::mutex phase_mutex_;
    bool ended_ = false;  // under report_mutex_: this operation's end has been reported
};

template <typename Report>
bool FlashEngine::report(std::stop_token stop, Report&& report_fn) {
    std::lock_guard lock(report_mutex_);
    if (stop.stop_requested()) {
        return false;
    }
    report_fn();
    return true;
}

}  // namespace brindle
