// What the engine needs of the front end that holds it: a display for what it reports, and a way
// to run work later on the front end's own thread. The window, the command line and the tests each
// give these to the FlashEngine they own, and hand it the operator's choices at each Start.
#pragma once

#include <chrono>
#include <functional>

#include "operation/events.h"

namespace brindle {

class FrontEndThread {
  public:
    virtual ~FrontEndThread() = default;
    // Runs work on the front end's thread once delay has passed; callable from any thread, and
    // never runs work before it returns. The engine is not destroyed from inside such work.
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The parts together, as the engine takes them. Each must outlive the engine.
struct FrontEnd {
    Display& display;
    FrontEndThread& thread;
};

}  // namespace brindle
