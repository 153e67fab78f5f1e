// The reader thread: answers each reply of the bootloader with the next step of the protocol.
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>

#include "engine/flash_engine.h"
#include "engine/interruptible.h"
#include "engine/port_choice.h"
#include "protocol/frames.h"

namespace brindle {

void FlashEngine::read_serial_data(std::stop_token stop, std::shared_ptr<SerialPort> port) {
#ifdef __linux__
    // The pause after a package ends when due, not up to the default 50 µs of timer slack late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::string last_error;
    while (!stop.stop_requested() && !done && is_flashing) {
        try {
            if (!port->is_open()) {
                pause_for(stop, timing.reader_poll);
                continue;
            }
            // Wake on the first byte instead of sleeping blindly: each package waits for its reply.
            if (!port->wait_readable(timing.reader_poll)) {
                continue;
            }
            // Readable with nothing waiting means the line hung up; the read then says why.
            const std::vector<std::uint8_t> chunk =
                port->read(std::max<std::size_t>(port->in_waiting(), 1));
            if (!chunk.empty()) {
                last_error.clear();
                handle_chunk(stop, chunk);
            }
        } catch (const std::exception& error) {
            // A vanished device fails every poll; say so once, not a hundred times a second.
            if (error.what() != last_error) {
                last_error = error.what();
                report(stop,
                       [&] { log(std::string("Serial read error: ") + error.what(), "red"); });
            }
            pause_for(stop, timing.reader_poll);
        }
    }
}

void FlashEngine::handle_received_data(std::span<const std::uint8_t> data) {
    handle_chunk(std::stop_token{}, data);
}

void FlashEngine::handle_chunk(std::stop_token stop, std::span<const std::uint8_t> data) {
    for (const int code : replies_.feed(data)) {
        if (stop.stop_requested()) {
            return;
        }
        handle_reply(stop, code);
    }
}

bool FlashEngine::take_bootloader_answer() {
    std::lock_guard lock(phase_mutex_);
    if (phase_ != Phase::awaiting_bootloader) {
        return false;
    }
    phase_ = Phase::bootloader_answered;
    return true;
}

void FlashEngine::handle_reply(std::stop_token stop, int code) {
    const auto command = [this](int id) { write_frame(prepare_command(id)); };
    // Only the reply the operation waits for moves it on: an answer to a boot request that went
    // out again, a stray acknowledgement or one left over from an earlier operation changes
    // nothing.
    const Phase now = phase_;
    if (code != awaited_reply(now) || (code == ACK_ENTERBOOT && !take_bootloader_answer())) {
        report(stop, [&] {
            log("Ignored reply " + char_to_hex_str(std::array{static_cast<std::uint8_t>(code)}) +
                    " " + phase_text(now),
                "grey");
        });
        return;
    }
    switch (code) {
        case ACK_ENTERBOOT:
            download_flag = true;
            stime = 0;
            if (!pause_for(stop, timing.after_enter_boot)) {
                return;
            }
            if (reset) {
                if (!report(stop, [&] {
                        log("Bootloader ready to receive commands", "green");
                        update_status("Bootloader ready", "green");
                        log("Sending factory reset command...", "purple");
                    })) {
                    return;
                }
                phase_ = Phase::reset_awaited;
                command(FACTORY_RESET);
                pause_for(stop, timing.after_factory_reset_sent);
            } else {
                std::vector<std::uint8_t> first;
                if (!report(stop, [&] {
                        log("Bootloader ready to receive commands", "green");
                        update_status("Bootloader ready", "green");
                        log("Starting firmware transfer...", "blue");
                        current_index = 1;
                        first = prepare_package(1);
                    })) {
                    return;
                }
                phase_ = Phase::transfer;
                package_handed_ = std::chrono::steady_clock::now();
                write_frame(first);
                // The re-send timer ran through the pause above; package 1 has only now gone out.
                stime = 0;
                pause_for(stop, timing.after_first_package);
            }
            return;

        case ACK_SENDPACKAGE:
            stime = 0;
            // The bootloader's pause after a package runs from when the package was handed to the
            // port, and the next frame is made ready meanwhile: when it ends, only the write is
            // left.
            if (current_index == full_packet_ui) {
                download_flag = false;
                if (!report(stop, [&] { log("All packages transferred successfully", "green"); })) {
                    return;
                }
                phase_ = Phase::install_awaited;
                if (!pause_until(stop, package_handed_ + timing.after_package)) {
                    return;
                }
                command(START_UPDATE);
            } else {
                const int next = ++current_index;
                std::vector<std::uint8_t> package;
                if (!report(stop, [&] {
                        log("Package " + std::to_string(next - 1) +
                                " acknowledged, sending package " + std::to_string(next),
                            "blue");
                        package = prepare_package(next);
                    })) {
                    return;
                }
                if (!pause_until(stop, package_handed_ + timing.after_package)) {
                    return;
                }
                package_handed_ = std::chrono::steady_clock::now();
                write_frame(package);
                if (next == full_packet_ui) {
                    download_flag = false;
                }
            }
            return;

        case ACK_STARTUPDATE: {
            const std::string rate = choices().baud_choice;
            if (parse_rate(rate) == 9600) {
                if (!report(stop, [&] {
                        log(rate, "blue");
                        log("Firmware updated", "blue");
                        log("Operation completed successfully!", "green");
                        update_status("Completed", "green");
                        update_progress(100);
                        end_operation(Outcome::completed);
                    })) {
                    return;
                }
                phase_ = Phase::ended;
                command(EXIT_BOOT);
                done = true;
                is_flashing = false;
                schedule_cleanup();
            } else {
                if (!report(stop, [&] {
                        log(rate, "blue");
                        log("Firmware transferred, exiting boot mode. Done.", "blue");
                    })) {
                    return;
                }
                phase_ = Phase::leave_boot_awaited;
                command(EXIT_BOOT);
            }
            pause_for(stop, timing.after_start_update);
            return;
        }

        case ACK_EXITBOOT:
            phase_ = Phase::ended;
            if (!report(stop, [&] {
                    log("Operation completed successfully!", "green");
                    update_status("Completed", "green");
                    update_progress(100);
                    end_operation(Outcome::completed);
                })) {
                return;
            }
            if (!pause_for(stop, timing.after_exit_boot_ack)) {
                return;
            }
            done = true;
            is_flashing = false;
            schedule_cleanup();
            return;

        case ACK_FACTORYRESET:
            if (!report(stop, [&] { log("Factory reset acknowledged", "green"); })) {
                return;
            }
            phase_ = Phase::leave_boot_awaited;
            command(EXIT_BOOT);
            pause_for(stop, timing.after_factory_reset_ack);
            return;

        default:
            return;
    }
}

}  // namespace brindle
