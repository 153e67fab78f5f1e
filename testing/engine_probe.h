// What the tests look at and set inside a whole engine, which no front end reaches: the timing
// (set while no operation runs), where the operation stands and the port it holds.
#pragma once

#include <memory>

#include "operation/flash_engine.h"

namespace brindle::testing {

class EngineProbe {
  public:
    explicit EngineProbe(FlashEngine& engine) : engine_(engine) {}

    // Read as each operation goes: set it before Start.
    Timing& timing() { return engine_.context_.timing; }
    Phase phase() const { return engine_.context_.state.phase; }
    // The operation's threads go on.
    bool running() const { return engine_.context_.state.running; }
    // The port of the current or most recent operation, or null before the first.
    std::shared_ptr<SerialPort> port() const { return engine_.context_.connection.port(); }

  private:
    FlashEngine& engine_;
};

}  // namespace brindle::testing
