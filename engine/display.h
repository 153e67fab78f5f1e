// What the engine shows while an operation runs, as typed events: a front end turns each into its
// own words, colours or lines. The engine speaks in tones and never touches a widget.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "engine/outcome.h"

namespace brindle {

// What a line means to the operator, in place of a colour.
enum class Tone {
    plain,    // no emphasis
    success,  // a step that went well
    error,    // a failure
    info,     // progress of the exchange
    warning,  // waiting on the device
    command,  // a command about to go to the device
    detail,   // a reply set aside; the operator may skip it
};

// "plain", "success", "error", ...
constexpr const char* to_string(Tone tone) {
    switch (tone) {
        case Tone::plain:
            return "plain";
        case Tone::success:
            return "success";
        case Tone::error:
            return "error";
        case Tone::info:
            return "info";
        case Tone::warning:
            return "warning";
        case Tone::command:
            return "command";
        case Tone::detail:
            return "detail";
    }
    return "";
}

namespace shown {

struct LogLine {
    std::string text;
    Tone tone = Tone::plain;
};
struct Status {
    std::string text;
    Tone tone = Tone::plain;
};
// Percent of the operation done, 0 to 100.
struct Progress {
    double percent = 0;
};
// The package being sent and how many the image has; 0 of count once the image is loaded.
struct Packages {
    int index = 0;
    int count = 0;
};
// Where in the image the package being sent starts.
struct Offset {
    std::size_t bytes = 0;
};
// The line rate of the operation, as chosen.
struct LineRate {
    std::string text;
};
// The controls for a new operation are given back (true) or taken away while one runs (false).
struct Controls {
    bool enabled = false;
};
// How the operation ended. Once per operation, except that no_answer leaves the reader
// listening: a late answer can still carry the operation on to another end, reported in turn.
struct Ended {
    Outcome outcome;
    // Why it failed, as the operator read it: the end's own line, or the operation's first
    // error-toned line where that named the cause. Empty for a completion.
    std::string reason = {};
};

}  // namespace shown

using DisplayEvent = std::variant<shown::LogLine, shown::Status, shown::Progress, shown::Packages,
                                  shown::Offset, shown::LineRate, shown::Controls, shown::Ended>;

class Display {
  public:
    virtual ~Display() = default;

    // Callable from any thread; shown in call order (a window carries it out on its own thread).
    virtual void show(DisplayEvent event) = 0;
    // A modal error box titled "Error"; called on the front end's thread only.
    virtual void show_error(const std::string& message) = 0;
};

}  // namespace brindle
