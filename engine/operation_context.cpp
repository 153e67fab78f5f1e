#include "engine/operation_context.h"

#include <cerrno>

#include "engine/file_bytes.h"
#include "engine/image_digest.h"
#include "engine/last_resort.h"
#include "engine/port_hints.h"
#include "engine/text_format.h"
#include "protocol/constants.h"

namespace brindle {

OperationContext::OperationContext(FrontEnd front_end)
    : report(front_end.display), choices_(front_end.choices), thread_(front_end.thread) {}

bool OperationContext::read_file(const std::string& filename, std::stop_token stop) {
    ImageRead read = read_image(filename, stop,
                                choices().raw_image ? ImageReading::raw : ImageReading::by_content);
    switch (read.end) {
        case ImageRead::End::stopped:
            return false;  // a stopped operation reports nothing more
        case ImageRead::End::refused:
            report.report(stop, [&] { report.log(read.refusal, Tone::error); });
            return false;
        case ImageRead::End::read:
            break;
    }
    // Outside the report's lock, which Done takes too.
    std::string sha256 = sha256_hex(read.bytes);
    return report.report(stop, [&] {
        image.take(std::move(read.bytes));
        image.sha256 = std::move(sha256);
        report.log("Firmware loaded: " + file_name_of(filename), Tone::success);
        if (!read.summary.empty()) {
            report.log(read.summary, Tone::detail);
        }
        report.log("File size: " + with_thousands(image.file_len) + " bytes", Tone::info);
        report.log("Packets to transfer: " + std::to_string(image.full_packet_ui), Tone::info);
        report.log(sent_image_line(image), Tone::detail);
        report.packages(0, image.full_packet_ui);
    });
}

std::vector<std::uint8_t> OperationContext::prepare_package(int package_index) {
    std::vector<std::uint8_t> frame = image.package(package_index);
    const int count = image.full_packet_ui;
    report.progress(static_cast<double>(package_index) / count * 100.0);
    report.packages(package_index, count);
    report.offset(static_cast<std::size_t>(package_index - 1) * PACKAGE_FRAME);
    return frame;
}

bool OperationContext::connect_serial() {
    const OperatorChoices now = choices();
    try {
        if (now.rate <= 0) {
            throw SerialError("invalid rate " + std::to_string(now.rate), EINVAL);
        }
        connection.open(now.port(),
                        PortSettings{now.rate, timing.read_timeout, timing.write_timeout});
        return true;
    } catch (const SerialError& error) {
        report.log("Failed to connect to " + now.port_choice + ": " + error.what() +
                       port_error_hint(error.error_number()),
                   Tone::error);
        return false;
    }
}

void OperationContext::cleanup() {
    const auto target = connection.port();
    if (!target || !target->is_open()) {
        report.controls(true);
        return;
    }
    // The pause runs as a timer so that the front end's thread stays free meanwhile.
    const int operation = generation.load();
    run_later(timing.cleanup_pause, [this, target, operation] {
        last_resort(report.display(), [&] {
            if (operation != generation.load()) {
                return;  // a newer operation has taken over the port and the controls
            }
            target->close();
            report.log("Serial port closed", Tone::info);
            report.controls(true);
        });
    });
}

void OperationContext::schedule_cleanup() {
    const int operation = generation.load();
    run_later(timing.cleanup_delay, [this, operation] {
        last_resort(report.display(), [&] {
            if (operation == generation.load()) {
                cleanup();
            }
        });
    });
}

void OperationContext::end_operation(Outcome outcome, std::string cause) {
    if (report.ended()) {
        return;
    }
    // The phase machine has ended before anyone learns of the end.
    if (outcome != Outcome::no_answer) {
        state.phase = Phase::ended;
    }
    report.end(outcome, std::move(cause));
}

void OperationContext::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    thread_.run_later(delay, [lifeline = lifeline_, work = std::move(work)] {
        std::lock_guard lock(lifeline->mutex);
        if (lifeline->alive) {
            work();
        }
    });
}

void OperationContext::retire() {
    std::lock_guard lock(lifeline_->mutex);
    lifeline_->alive = false;
}

}  // namespace brindle
