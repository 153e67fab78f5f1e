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

void report_escaped(OperatorInterface& front_end, const char* what) noexcept {
    attempt([&] { front_end.log(std::string("Error: ") + what, "red"); });
    attempt([&] { front_end.update_status("Error", "red"); });
    attempt([&] { front_end.operation_ended(Outcome::device_error); });
    attempt([&] { front_end.enable_controls(); });
}

}  // namespace brindle
