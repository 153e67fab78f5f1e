// What the engine needs of the front end that holds it, besides its display: the operator's
// choices, and a way to run work later on the front end's own thread. The window, the command line
// and the tests each give these to the FlashEngine they own.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/display.h"
#include "engine/operation_kind.h"
#include "engine/port_choice.h"

namespace brindle {

// The operator's choices as they stand at the moment they are read.
struct OperatorChoices {
    std::string port_choice;    // the port choice text, "COM3 - USB Serial Port (COM3) [USB]"
    int rate = 0;               // the line rate in baud; 0 when the choice was not a rate
    std::string firmware_path;  // the firmware path as chosen or typed
    OperationKind operation = OperationKind::flash;
    // The port to open, where the front end knows it apart from the text: a listed port without a
    // description has no " - " in its text to end its name. Empty: the name port_choice begins
    // with.
    std::string port_name = {};
    // Send the firmware file's bytes as they are, even when they hold records, an ELF file or an
    // archive.
    bool raw_image = false;

    std::string port() const { return port_name.empty() ? port_name_of(port_choice) : port_name; }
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
    // Runs work on the front end's thread once delay has passed; callable from any thread, and
    // never runs work before it returns. The engine is not destroyed from inside such work.
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The three parts together, as the engine takes them. Each must outlive the engine.
struct FrontEnd {
    const ChoiceSource& choices;
    Display& display;
    FrontEndThread& thread;
};

}  // namespace brindle
