// How the window offers each kind of operation: its radio button, what Start says while it is
// chosen, and the question asked before an operation that cannot be undone.
#pragma once

#include "operation/operation_kind.h"

namespace brindle {

// Asked before Start; each text takes the port for %1.
struct OperationQuestion {
    const char* title;
    const char* text;
    const char* agree;      // the button that starts it
    const char* cancelled;  // the log line when the operator declines
};

struct OperationControls {
    const char* object;       // the radio button's object name
    const char* caption;      // the radio button's text, with its mnemonic
    const char* spoken_name;  // what a screen reader calls the radio button
    const char* description;  // and what it says it does
    const char* start;        // Start's text while the operation is chosen
    // Asked before the operation starts; none when nothing is asked.
    const OperationQuestion* question;
};

// A switch with no default: a new kind is a warning here until the window can offer it.
OperationControls operation_controls(OperationKind kind);

}  // namespace brindle
