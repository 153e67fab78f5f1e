// How the command line shows each tone the engine speaks in: the terminal's colour and the
// colour's name in the JSON lines, which scripts read.
#pragma once

#include "operation/events.h"

namespace brindle::cli {

struct ToneStyle {
    const char* name;  // in the JSON lines: "green"
    const char* ansi;  // on a colour terminal: "\033[32m"; "" for none
};

constexpr ToneStyle tone_style(Tone tone) {
    switch (tone) {
        case Tone::plain:
            return {"black", ""};
        case Tone::success:
            return {"green", "\033[32m"};
        case Tone::error:
            return {"red", "\033[31m"};
        case Tone::info:
            return {"blue", "\033[34m"};
        case Tone::warning:
            return {"orange", "\033[33m"};
        case Tone::command:
            return {"purple", "\033[35m"};
        case Tone::detail:
            return {"grey", "\033[90m"};
    }
    return {"black", ""};
}

}  // namespace brindle::cli
