#include "testing/fast_timing.h"

namespace brindle::testing {

Timing fast_timing() {
    Timing timing;
    timing.after_enter_boot = std::chrono::milliseconds(20);
    timing.after_factory_reset_sent = std::chrono::milliseconds(20);
    timing.after_start_update = std::chrono::milliseconds(20);
    timing.after_exit_boot_ack = std::chrono::milliseconds(20);
    timing.after_factory_reset_ack = std::chrono::milliseconds(20);
    // Boot re-sends also follow the last package; keep them ahead of the clean-up as they are.
    timing.boot_resend_pause = std::chrono::milliseconds(100);
    timing.cleanup_delay = std::chrono::milliseconds(150);
    timing.cleanup_pause = std::chrono::milliseconds(20);
    return timing;
}

}  // namespace brindle::testing
