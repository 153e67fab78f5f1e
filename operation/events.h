// What the engine shows while an operation runs, as typed events: a front end turns each into its
// own words, colours or lines. The engine speaks in tones and never touches a widget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "firmware/image_format.h"
#include "operation/milestones.h"
#include "operation/outcome.h"
#include "protocol/line_rates.h"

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

// Whether a line of the tone tells of a failure, which front ends keep in sight.
constexpr bool tells_of_failure(Tone tone) {
    switch (tone) {
        case Tone::error:
            return true;
        case Tone::plain:
        case Tone::success:
        case Tone::info:
        case Tone::warning:
        case Tone::command:
        case Tone::detail:
            return false;
    }
    return false;
}

namespace shown {

struct LogLine {
    std::string text;
    Tone tone = Tone::plain;
    // The line marks no more than a package's step ("Package 3 acknowledged, sending package 4"),
    // which a front end may keep behind its progress.
    bool package_step = false;
};
struct Status {
    std::string text;
    Tone tone = Tone::plain;
};
// Percent of the operation done, 0 to 100.
struct Progress {
    double percent = 0;
};
// The image about to be sent, once read from the firmware file; before the first report of its
// packages.
struct ImageLoaded {
    std::uint64_t bytes = 0;
    int packages = 0;
    std::string sha256;                     // as sha256sum prints it
    ImageFormat format = ImageFormat::raw;  // what the file held
    // What was read from records: "Intel HEX: 0x08004000-0x0801A3FF, 91,136 bytes"; empty for a
    // raw image.
    std::string summary = {};
};
// The package being sent and how many the image has; 0 of count once the image is loaded.
struct Packages {
    int index = 0;
    int count = 0;
    std::uint64_t bytes_sent = 0;  // the image's bytes up to the end of this package
    // The image's bytes the device has acknowledged: those before this package.
    std::uint64_t bytes_acknowledged = 0;
};
// Where in the image the package being sent starts.
struct Offset {
    std::size_t bytes = 0;
};
// The line rate of the operation, as Start fixed it.
struct LineRate {
    brindle::LineRate rate;
};
// How far the device has come, each time it confirms another step before the end: the bootloader's
// answer, the last package, the install, the reset. The end carries the same in Ended.
struct Reached {
    Milestones reached;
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
    // How far the device had come with the operation.
    Milestones reached = {};
    // Boot requests that went out, the first and every re-send.
    int boot_requests = 0;
};

}  // namespace shown

using DisplayEvent = std::variant<shown::LogLine, shown::Status, shown::Progress,
                                  shown::ImageLoaded, shown::Packages, shown::Offset,
                                  shown::LineRate, shown::Reached, shown::Controls, shown::Ended>;

class Display {
  public:
    virtual ~Display() = default;

    // Callable from any thread, under the engine's locks (engine/operation_lock.h); shown in call
    // order (a window carries it out on its own thread).
    virtual void show(DisplayEvent event) = 0;
};

}  // namespace brindle
