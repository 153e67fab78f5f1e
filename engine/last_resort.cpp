#include "engine/last_resort.h"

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
    attempt([&] { display.show(shown::LogLine{std::string("Error: ") + what, Tone::error}); });
    attempt([&] { display.show(shown::Status{"Error", Tone::error}); });
    attempt([&] { display.show(shown::Ended{Outcome::device_error}); });
    attempt([&] { display.show(shown::Controls{true}); });
}

}  // namespace brindle
