/*
 * Each step runs when the test calls it, against one shared context: load_image() and connect()
 * work on its image and connection, begin() then resets the state and the reply handler, and
 * handle_chunk() feeds that handler.
 */
#include "testing/engine_parts.h"

#include "operation/image_loading.h"

namespace brindle::testing {

EngineParts::EngineParts(Display& display, FrontEndThread& thread)
    : context_(display),
      replies_(context_),
      cleanup_(thread, context_.timing, context_.connection, context_.report) {}

bool EngineParts::load_image(const std::string& path, std::stop_token stop) {
    // A copy, so the path given here leaves the public operation unchanged.
    FirmwareSource firmware = operation.firmware;
    firmware.path = path;
    return brindle::load_image(context_.image, firmware, stop, context_.report);
}

bool EngineParts::connect() {
    return context_.connection.connect(operation, context_.timing, context_.report);
}

void EngineParts::begin() {
    context_.state.restart();
    replies_.restart(operation);
    context_.state.running = true;
}

void EngineParts::handle_chunk(std::span<const std::uint8_t> data) {
    replies_.handle_chunk(std::stop_token{}, data);
}

}  // namespace brindle::testing
