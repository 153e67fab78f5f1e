/*
 * Builds the shared context first, since the reply handler and the controller keep working on it
 * until shutdown.
 */
#include "operation/flash_engine.h"

namespace brindle {

FlashEngine::FlashEngine(FrontEnd front_end, const Timing& timing)
    : context_(front_end.display),
      replies_(context_),
      controller_(context_, replies_, front_end.thread) {
    context_.timing = timing;
}

FlashEngine::~FlashEngine() {
    controller_.shutdown();
}

}  // namespace brindle
