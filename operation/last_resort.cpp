#include "operation/last_resort.h"

#include <string>

namespace brindle {
namespace {

// Each step may fail too (memory may be what ran out); the others are still worth trying.
template <typename Step>
void attempt(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

void report_escaped(Display& display, const char* what) noexcept {
    std::string line;
    attempt([&] {
        line = std::string("Error: ") + what;
        display.show(shown::LogLine{line, Tone::error});
    });
    attempt([&] { display.show(shown::Status{"Error", Tone::error}); });
    attempt([&] { display.show(shown::Ended{.outcome = Outcome::device_error, .reason = line}); });
    attempt([&] { display.show(shown::Controls{true}); });
}

}  // namespace brindle
