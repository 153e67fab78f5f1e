// Start, Done, and the worker thread that drives an operation to its end.
#include <cstdio>

#include "engine/firmware_path.h"
#include "engine/flash_engine.h"
#include "engine/interruptible.h"
#include "engine/last_resort.h"
#include "engine/port_choice.h"
#include "protocol/frames.h"

namespace brindle {

struct FlashEngine::Operation {
    std::stop_source stop;
    std::thread worker;
    std::thread reader;  // started by the worker

    // Requests the end and waits for it: at most the pause or the write in progress.
    ~Operation() {
        stop.request_stop();
        if (worker.joinable()) {
            worker.join();
        }
        if (reader.joinable()) {
            reader.join();
        }
    }
};

FlashEngine::FlashEngine() = default;

FlashEngine::~FlashEngine() {
    shutdown();
}

void FlashEngine::start_flashing() {
    const OperatorChoices now = choices();
    const bool flash = now.operation != "reset";
    const char* refusal = nullptr;
    if (now.port_choice.empty()) {
        refusal = "Please select a serial port";
    } else if (flash && now.firmware_path.empty()) {
        refusal = "Please select a firmware file";
    } else if (flash && !firmware_path_exists(*this, now.firmware_path)) {
        refusal = "Selected file does not exist";
    } else if (parse_rate(now.baud_choice) == 0) {
        refusal = "Invalid baud rate selected";
    }
    if (refusal != nullptr) {
        show_error(refusal);
        return;
    }

    // The threads of an ended operation may still be finishing a pause or a write; the new worker
    // waits for them before it touches the state or the port.
    std::unique_ptr<Operation> previous = std::move(current_);
    {
        // The ended operation can report nothing more once its stop is requested.
        std::lock_guard lock(report_mutex_);
        if (previous) {
            previous->stop.request_stop();
        }
        ended_ = false;
    }

    set_baud_display(now.baud_choice);
    disable_controls();
    reset = !flash;
    is_flashing = true;
    log("Starting " + std::string(flash ? "Firmware Flash" : "Factory Reset") + " at " +
            now.baud_choice + " baud",
        "blue");

    ++generation_;
    current_ = std::make_unique<Operation>();
    Operation& operation = *current_;
    operation.worker = std::thread([this, &operation, previous = std::move(previous)]() mutable {
        last_resort(*this, [&] { run_flashing(operation, std::move(previous)); });
    });
}

void FlashEngine::stop_flashing() {
    {
        std::lock_guard lock(report_mutex_);
        if (current_) {
            current_->stop.request_stop();
        }
        done = true;
        is_flashing = false;
        log("Operation stopped by user", "red");
        update_status("Stopped", "red");
        end_operation(Outcome::stopped);
    }
    enable_controls();
}

void FlashEngine::shutdown() {
    if (current_) {
        current_->stop.request_stop();
    }
    done = true;
    is_flashing = false;
    current_.reset();
    if (const auto target = port()) {
        target->close();
    }
}

void FlashEngine::prepare_new_operation(std::unique_ptr<Operation> previous) {
    previous.reset();
    // A port left open by Done or by a wait loop without an answer would keep this operation off
    // the same line.
    if (const auto earlier = port()) {
        earlier->close();
    }
    // Every operation starts as the first one of a run does, and judges replies by its own
    // phase only.
    done = false;
    download_flag = false;
    current_index = 1;
    stime = 0;
    enterboot_count = 0;
    phase_ = Phase::awaiting_bootloader;
    replies_.clear();
}

void FlashEngine::end_operation(Outcome outcome) {
    if (ended_) {
        return;
    }
    if (outcome != Outcome::no_answer) {
        ended_ = true;
        phase_ = Phase::ended;
    }
    operation_ended(outcome);
}

bool FlashEngine::request_boot_while_unanswered() {
    std::lock_guard lock(phase_mutex_);
    if (phase_ != Phase::awaiting_bootloader) {
        return false;
    }
    write_frame(boot_request());
    return true;
}

void FlashEngine::run_flashing(Operation& operation, std::unique_ptr<Operation> previous) {
    const std::stop_token stop = operation.stop.get_token();
    try {
        prepare_new_operation(std::move(previous));
        // A thread of the ended operation may have cleared the flag after Start set it; Done
        // takes the same lock, so it cannot be lost between the test and the store.
        if (!report(stop, [&] { is_flashing = true; })) {
            return;
        }
        // The operation stays the one chosen at Start, whatever the radio buttons say now.
        if (!reset) {
            log("Starting firmware flash...", "blue");
            if (!read_file(choices().firmware_path, stop)) {
                report(stop, [&] {
                    log("Failed to read firmware file", "red");
                    end_operation(Outcome::file_refused);
                    enable_controls();
                });
                return;
            }
        } else {
            log("Starting factory reset...", "blue");
        }
        if (!connect_serial()) {
            report(stop, [&] {
                log("Failed to connect to serial port", "red");
                end_operation(Outcome::port_failure);
                enable_controls();
            });
            return;
        }
        const OperatorChoices now = choices();
        if (!report(stop, [&] {
                log("Connected to " + port_name_of(now.port_choice) + " at " + now.baud_choice +
                        " baud",
                    "green");
                update_status("Connected", "green");
            })) {
            return;
        }
        done = false;
        operation.reader = std::thread([this, stop, target = port()] {
            last_resort(*this, [&] { read_serial_data(stop, target); });
        });
        report(stop, [&] {
            log("Requesting boot mode...", "blue");
            update_status("Requesting boot", "orange");
        });
        request_boot_while_unanswered();
        pause_for(stop, timing.after_boot_request);
        wait_loop(stop);
    } catch (const std::exception& error) {
        report(stop, [&] {
            log(std::string("Error during operation: ") + error.what(), "red");
            update_status("Error", "red");
            done = true;
            is_flashing = false;
            end_operation(Outcome::device_error);
            cleanup();
        });
    }
}

void FlashEngine::wait_loop(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto timed_out = [&] { return Clock::now() - start >= timing.operation_timeout; };
    while (!stop.stop_requested() && !done && is_flashing && !timed_out()) {
        if (!pause_for(stop, timing.wait_loop_poll)) {
            break;
        }
        // Boot requests go out only until the bootloader answers; after that the loop watches
        // the transfer, the completion and the time-out.
        if (phase_ == Phase::awaiting_bootloader) {
            if (enterboot_count < timing.boot_resends) {
                if (request_boot_while_unanswered()) {
                    ++enterboot_count;
                    pause_for(stop, timing.boot_resend_pause);
                }
                continue;
            }
            const bool quiet = parse_rate(choices().baud_choice) == 9600;
            report(stop, [&] {
                if (!quiet) {
                    log("Bootloader may be busy", "red");
                    update_status("Waiting", "red");
                }
                end_operation(Outcome::no_answer);
            });
            break;
        }
        if (phase_ == Phase::transfer && stime.fetch_add(1) + 1 > timing.resend_iterations) {
            stime = 0;
            const int index = current_index;
            std::vector<std::uint8_t> package;
            if (index < full_packet_ui && report(stop, [&] { package = prepare_package(index); })) {
                write_frame(package);
                pause_for(stop, timing.after_resend);
            }
        }
    }

    // A stopped operation reports nothing more.
    if (timed_out()) {
        report(stop, [&] {
            log("Operation timed out (5 minutes)", "red");
            update_status("Timed out", "red");
            done = true;
            is_flashing = false;
            end_operation(Outcome::timed_out);
            cleanup();
        });
    } else if (done && !is_flashing) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", elapsed);
        report(stop, [&] {
            log("Operation completed successfully in " + std::string(seconds) + " seconds",
                "green");
            update_status("Completed", "green");
            update_progress(100);
        });
    }
}

}  // namespace brindle
