// The engine's parts put together as the engine puts them, with no worker: a test takes the steps
// of an operation one at a time, as its worker or its reader would, and looks at where the
// operation stands after each.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "operation/front_end.h"
#include "operation/operation.h"
#include "operation/operation_cleanup.h"
#include "operation/operation_context.h"
#include "operation/reply_handler.h"

namespace brindle::testing {

class EngineParts {
  public:
    // display and thread must outlive the parts.
    EngineParts(Display& display, FrontEndThread& thread);
    EngineParts(const EngineParts&) = delete;
    EngineParts& operator=(const EngineParts&) = delete;

    // The worker's steps for operation: the image read from path as the operation reads its
    // firmware file, the port opened; each true when it succeeded, as the log says.
    bool load_image(const std::string& path, std::stop_token stop = {});
    bool connect();
    // The operation begins as Start and its worker begin it, with no boot request yet.
    void begin();
    // The reader's: a chunk as read from the port, outside any stop.
    void handle_chunk(std::span<const std::uint8_t> data);
    // The frame of a package of the image, with the reports it brings.
    std::vector<std::uint8_t> prepare_package(int index) { return context_.prepare_package(index); }
    // The clean-up that closes the port after an operation.
    void cleanup() { cleanup_.run(); }

    Phase phase() const { return context_.state.phase; }
    std::shared_ptr<SerialPort> port() const { return context_.connection.port(); }

    // As Start would fix it; read by each step.
    Operation operation;

  private:
    OperationContext context_;
    ReplyHandler replies_;
    OperationCleanup cleanup_;

  public:
    Timing& timing = context_.timing;
    OperationState& state = context_.state;
    FirmwareImage& image = context_.image;
};

}  // namespace brindle::testing
