// The reader thread: answers each reply of the bootloader with the next step of the protocol.
#include <algorithm>

#include "engine/flash_engine.h"
#include "engine/interruptible.h"
#include "engine/port_choice.h"
#include "protocol/frames.h"

namespace brindle {

void FlashEngine::read_serial_data(std::stop_token stop, std::shared_ptr<SerialPort> port) {
    pending_.clear();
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
    // A reply that the line delivers in two reads: keep its start and judge it with what follows.
    std::vector<std::uint8_t> joined;
    if (!pending_.empty()) {
        joined = std::move(pending_);
        pending_.clear();
        joined.insert(joined.end(), data.begin(), data.end());
        data = joined;
    }
    if (is_reply_prefix(data)) {
        pending_.assign(data.begin(), data.end());
        return;
    }
    const int code = check_command(data);
    if (code > 1) {
        handle_reply(stop, code);
    }
}

void FlashEngine::handle_reply(std::stop_token stop, int code) {
    const auto command = [this](int id) { write_frame(prepare_command(id)); };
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
                write_frame(first);
                // The re-send timer ran through the pause above; package 1 has only now gone out.
                stime = 0;
                pause_for(stop, timing.after_first_package);
            }
            return;

        case ACK_SENDPACKAGE:
            stime = 0;
            if (current_index == full_packet_ui) {
                download_flag = false;
                if (!report(stop, [&] { log("All packages transferred successfully", "green"); })) {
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
                write_frame(package);
                if (next == full_packet_ui) {
                    download_flag = false;
                }
            }
            pause_for(stop, timing.after_package);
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
                    })) {
                    return;
                }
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
                command(EXIT_BOOT);
            }
            pause_for(stop, timing.after_start_update);
            return;
        }

        case ACK_EXITBOOT:
            if (!report(stop, [&] {
                    log("Operation completed successfully!", "green");
                    update_status("Completed", "green");
                    update_progress(100);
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
            command(EXIT_BOOT);
            pause_for(stop, timing.after_factory_reset_ack);
            return;

        default:
            return;
    }
}

}  // namespace brindle
