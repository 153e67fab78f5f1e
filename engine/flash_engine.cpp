/*
 * Builds the parts on one shared context and, on destruction, shuts the operation down before
 * retiring that context.
 */
#include "engine/flash_engine.h"

namespace brindle {

FlashEngine::FlashEngine(FrontEnd front_end)
    : context_(front_end), replies_(context_), controller_(context_, replies_) {}

FlashEngine::~FlashEngine() {
    controller_.shutdown();
    context_.retire();
}

}  // namespace brindle
