/*
 * Cuts a package's frame from the image while reporting the progress it stands for, and ends an
 * operation with the milestones and boot requests its state has gathered.
 */
#include "operation/operation_context.h"

#include <algorithm>

#include "protocol/constants.h"

namespace brindle {

OperationContext::OperationContext(Display& display) : report(display, operation_lock) {}

std::vector<std::uint8_t> OperationContext::prepare_package(int package_index) {
    std::vector<std::uint8_t> frame = image.package(package_index);
    const int count = image.full_packet_ui;
    // Packages count from 1. With 256-byte packages and a 600-byte image, package 3 starts at 512
    // and its end is capped at 600, not 768.
    const std::uint64_t start = static_cast<std::uint64_t>(package_index - 1) * PACKAGE_FRAME;
    report.progress(static_cast<double>(package_index) / count * 100.0);
    report.packages({package_index, count,
                     std::min<std::uint64_t>(start + PACKAGE_FRAME, image.file_len), start});
    report.offset(static_cast<std::size_t>(start));
    return frame;
}

void OperationContext::end_operation(Outcome outcome, std::string cause) {
    if (report.ended()) {
        return;
    }
    // The phase machine has ended before anyone learns of the end.
    if (outcome != Outcome::no_answer) {
        // After no_answer the phase stays as it is, so that a late reply can still carry the
        // operation on.
        state.phase = Phase::ended;
    }
    report.end(shown::Ended{
        .outcome = outcome,
        .reason = std::move(cause),
        .reached = state.reached(),
        .boot_requests = state.boot_requests,
    });
}

}  // namespace brindle
