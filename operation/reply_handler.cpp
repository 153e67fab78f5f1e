// The reader thread: answers each reply of the bootloader with the next step of the protocol.
#include "operation/reply_handler.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "operation/interruptible.h"
#include "protocol/frames.h"

namespace brindle {

void ReplyHandler::read_serial_data(std::stop_token stop, std::shared_ptr<SerialPort> port) {
#ifdef __linux__
    // The pause after a package ends when due, not up to the default 50 µs of timer slack late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    while (!stop.stop_requested() && state_.running) {
        std::vector<std::uint8_t> chunk;
        try {
            if (!port->is_open()) {
                pause_for(stop, context_.timing.reader_poll);
                continue;
            }
            // Wake on the first byte instead of sleeping blindly: each package waits for its reply.
            if (!port->wait_readable(context_.timing.reader_poll)) {
                continue;
            }
            // Readable with nothing waiting means the line hung up; the read then says why.
            chunk = port->read(std::max<std::size_t>(port->in_waiting(), 1));
        } catch (const SerialError& error) {
            // A port closed by this program meanwhile is no failure of its line.
            if (!port->is_open()) {
                continue;
            }
            // A device gone or a server that closed the connection: the line has ended, and the
            // worker ends the operation with this cause at once.
            report_.report(stop, [&] {
                report_.log(std::string("Serial read error: ") + error.what(), Tone::error);
            });
            context_.connection.line_failed(port, error);
            return;
        }
        try {
            handle_chunk(stop, chunk);
        } catch (const SerialError&) {
            // A reply's answer could not be written: the connection keeps the line's first
            // failure, and the worker ends the operation with it.
            return;
        } catch (const std::exception& error) {
            // Nothing answers the device any more: the worker ends the operation with the reason.
            context_.connection.line_failed(port, SerialError(error.what(), 0));
            return;
        }
    }
}

void ReplyHandler::handle_chunk(std::stop_token stop, std::span<const std::uint8_t> data) {
    for (const int code : replies_.feed(data)) {
        if (stop.stop_requested()) {
            return;
        }
        handle_reply(stop, code);
    }
}

bool ReplyHandler::take_bootloader_answer() {
    std::lock_guard lock(send_mutex_);
    if (state_.phase != Phase::awaiting_bootloader) {
        return false;
    }
    state_.phase = Phase::bootloader_answered;
    state_.bootloader_answered = true;
    return true;
}

bool ReplyHandler::request_boot_while_unanswered() {
    std::lock_guard lock(send_mutex_);
    if (state_.phase != Phase::awaiting_bootloader) {
        return false;
    }
    context_.write_frame(boot_request());
    ++state_.boot_requests;
    return true;
}

bool ReplyHandler::resend_awaited_package(std::stop_token stop) {
    const auto decided = std::chrono::steady_clock::now();
    std::lock_guard lock(send_mutex_);
    // An acknowledgement that came meanwhile has moved the transfer on.
    if (state_.phase != Phase::transfer || state_.stime <= context_.timing.resend_iterations) {
        return false;
    }
    state_.stime = 0;
    const int index = state_.current_index;
    const unsigned answers = package_answers_;
    std::vector<std::uint8_t> package;
    if (!report_.report(stop, [&] { package = context_.prepare_package(index); }) ||
        !pause_until(stop, package_handed_ + operation_.package_pause)) {
        return false;
    }
    // The awaited package was acknowledged during the pause: a copy now would draw a second
    // acknowledgement, which carries no number and would be taken for the next package's.
    if (package_answers_ != answers) {
        return false;
    }
    // The program was stopped since the re-send was decided: the acknowledgement may be waiting
    // on the line unread, and the wait loop lets the reader take it first.
    if (std::chrono::steady_clock::now() - decided >= context_.timing.stopped_gap) {
        return false;
    }
    package_handed_ = std::chrono::steady_clock::now();
    context_.write_frame(package);
    return true;
}

void ReplyHandler::send_first_package(std::stop_token stop) {
    std::vector<std::uint8_t> first;
    if (!report_.report(stop, [&] {
            report_.log("Bootloader ready to receive commands", Tone::success);
            report_.status("Bootloader ready", Tone::success);
            report_.reached(state_.reached());
            report_.log("Starting firmware transfer...", Tone::info);
            state_.current_index = 1;
            first = context_.prepare_package(1);
        })) {
        return;
    }
    {
        std::lock_guard lock(send_mutex_);
        state_.phase = Phase::transfer;
        package_handed_ = std::chrono::steady_clock::now();
        context_.write_frame(first);
        // The re-send timer ran through the bootloader's pause; package 1 has only now gone out.
        state_.stime = 0;
    }
    pause_for(stop, context_.timing.after_first_package);
}

void ReplyHandler::send_factory_reset(std::stop_token stop) {
    if (!report_.report(stop, [&] {
            report_.log("Bootloader ready to receive commands", Tone::success);
            report_.status("Bootloader ready", Tone::success);
            report_.reached(state_.reached());
            report_.log("Sending factory reset command...", Tone::command);
        })) {
        return;
    }
    state_.phase = Phase::reset_awaited;
    context_.write_frame(prepare_command(FACTORY_RESET));
    pause_for(stop, context_.timing.after_factory_reset_sent);
}

void ReplyHandler::report_completion() {
    report_.log("Operation completed successfully!", Tone::success);
    report_.status("Completed", Tone::success);
    report_.progress(100);
    context_.end_operation(Outcome::completed);
}

void ReplyHandler::release() {
    state_.running = false;
}

void ReplyHandler::handle_reply(std::stop_token stop, int code) {
    const auto command = [this](int id) { context_.write_frame(prepare_command(id)); };
    // Only the reply the operation waits for moves it on: an answer to a boot request that went
    // out again, a stray acknowledgement or one left over from an earlier operation changes
    // nothing.
    const Phase now = state_.phase;
    if (code != awaited_reply(now) || (code == ACK_ENTERBOOT && !take_bootloader_answer())) {
        report_.report(stop, [&] {
            report_.log("Ignored reply " +
                            char_to_hex_str(std::array{static_cast<std::uint8_t>(code)}) + " " +
                            phase_text(now),
                        Tone::detail);
        });
        return;
    }
    state_.moved_at = std::chrono::steady_clock::now();
    switch (code) {
        case ACK_ENTERBOOT:
            state_.stime = 0;
            if (!pause_for(stop, context_.timing.after_enter_boot)) {
                return;
            }
            switch (operation_.kind) {
                case OperationKind::flash:
                    send_first_package(stop);
                    return;
                case OperationKind::factory_reset:
                    send_factory_reset(stop);
                    return;
            }
            return;

        case ACK_SENDPACKAGE: {
            state_.stime = 0;
            ++package_answers_;
            std::lock_guard lock(send_mutex_);
            // The bootloader's pause after a package runs from when the package was handed to the
            // port, and the next frame is made ready meanwhile: when it ends, only the write is
            // left.
            if (state_.current_index == context_.image.full_packet_ui) {
                state_.all_acknowledged = true;
                if (!report_.report(stop, [&] {
                        report_.log("All packages transferred successfully", Tone::success);
                        report_.reached(state_.reached());
                    })) {
                    return;
                }
                state_.phase = Phase::install_awaited;
                if (!pause_until(stop, package_handed_ + operation_.package_pause)) {
                    return;
                }
                command(START_UPDATE);
            } else {
                const int next = ++state_.current_index;
                std::vector<std::uint8_t> package;
                if (!report_.report(stop, [&] {
                        report_.package_step("Package " + std::to_string(next - 1) +
                                             " acknowledged, sending package " +
                                             std::to_string(next));
                        package = context_.prepare_package(next);
                    })) {
                    return;
                }
                if (!pause_until(stop, package_handed_ + operation_.package_pause)) {
                    return;
                }
                package_handed_ = std::chrono::steady_clock::now();
                context_.write_frame(package);
            }
            return;
        }

        case ACK_STARTUPDATE: {
            state_.install_acknowledged = true;
            const std::string rate_line = operation_.rate.text();
            if (slow_line(operation_.rate)) {
                if (!report_.report(stop, [&] {
                        report_.log(rate_line, Tone::info);
                        report_.reached(state_.reached());
                        report_.log("Firmware updated", Tone::info);
                        report_completion();
                    })) {
                    return;
                }
                state_.phase = Phase::ended;
                command(EXIT_BOOT);
                release();
            } else {
                if (!report_.report(stop, [&] {
                        report_.log(rate_line, Tone::info);
                        report_.reached(state_.reached());
                        report_.log("Firmware transferred, exiting boot mode. Done.", Tone::info);
                    })) {
                    return;
                }
                state_.phase = Phase::leave_boot_awaited;
                command(EXIT_BOOT);
            }
            pause_for(stop, context_.timing.after_start_update);
            return;
        }

        case ACK_EXITBOOT:
            state_.exit_acknowledged = true;
            state_.phase = Phase::ended;
            if (!report_.report(stop, [&] { report_completion(); })) {
                return;
            }
            if (!pause_for(stop, context_.timing.after_exit_boot_ack)) {
                return;
            }
            release();
            return;

        case ACK_FACTORYRESET:
            state_.reset_acknowledged = true;
            if (!report_.report(stop, [&] {
                    report_.log("Factory reset acknowledged", Tone::success);
                    report_.reached(state_.reached());
                })) {
                return;
            }
            state_.phase = Phase::leave_boot_awaited;
            command(EXIT_BOOT);
            pause_for(stop, context_.timing.after_factory_reset_ack);
            return;

        default:
            return;
    }
}

}  // namespace brindle
