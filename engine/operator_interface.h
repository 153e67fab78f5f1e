// What the engine needs of a front end: the operator's choices, the display, the controls and a
// way to run work on the front end's own thread later. The window, the command line and the tests
// each implement it; the engine never touches a widget or prints.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/outcome.h"

namespace brindle {

// The operator's choices as they stand at the moment they are read.
struct OperatorChoices {
    std::string port_choice;    // the port choice text, "COM3 - USB Serial Port (COM3) [USB]"
    std::string baud_choice;    // the rate choice text, "115200"
    std::string firmware_path;  // the firmware path as chosen or typed
    std::string operation;      // "flash" or "reset"
};

class OperatorInterface {
  public:
    virtual ~OperatorInterface() = default;

    // Callable from any thread.
    virtual OperatorChoices choices() const = 0;

    // The display. Callable from any thread; carried out on the front end's thread in call order.
    // Colours: "black" (no colour), "green", "red", "blue", "orange", "purple", "grey".
    virtual void log(const std::string& message, const std::string& color) = 0;
    virtual void update_status(const std::string& message, const std::string& color) = 0;
    virtual void update_progress(double value) = 0;
    virtual void set_packets(const std::string& text) = 0;
    virtual void set_current(const std::string& text) = 0;
    virtual void set_baud_display(const std::string& text) = 0;

    // How the operation ended, ordered with the display calls. Once per operation, except that
    // no_answer leaves the reader listening: a late answer can still carry the operation on to
    // another end, reported in turn.
    virtual void operation_ended(Outcome outcome) = 0;

    // Controls. Callable from any thread, ordered with the display calls.
    virtual void enable_controls() = 0;
    virtual void disable_controls() = 0;

    // A modal error box titled "Error"; called on the front end's thread only.
    virtual void show_error(const std::string& message) = 0;

    // Runs work on the front end's thread once delay has passed; callable from any thread.
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;

    void log(const std::string& message) { log(message, "black"); }
    void update_status(const std::string& message) { update_status(message, "black"); }
};

}  // namespace brindle
