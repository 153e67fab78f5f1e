// What the engine needs of the front end that holds it, besides its display: the operator's
// choices, and a way to run work later on the front end's own thread. The window, the command line
// and the tests each give these to the FlashEngine they own.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/display.h"

namespace brindle {

// The operator's choices as they stand at the moment they are read.
struct OperatorChoices {
    std::string port_choice;    // the port choice text, "COM3 - USB Serial Port (COM3) [USB]"
    std::string baud_choice;    // the rate choice text, "115200"
    std::string firmware_path;  // the firmware path as chosen or typed
    std::string operation;      // "flash" or "reset"
};

class ChoiceSource {
  public:
    virtual ~ChoiceSource() = default;
    // Callable from any thread.
    virtual OperatorChoices choices() const = 0;
};

class FrontEndThread {
  public:
    virtual ~FrontEndThread() = default;
    // Runs work on the front end's thread once delay has passed; callable from any thread.
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The three parts together, as the engine takes them. Each must outlive the engine.
struct FrontEnd {
    const ChoiceSource& choices;
    Display& display;
    FrontEndThread& thread;
};

}  // namespace brindle
