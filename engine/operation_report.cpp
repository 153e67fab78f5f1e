/*
 * Records whether an end is final, then shows it; no_answer is not.
 */
#include "engine/operation_report.h"

namespace brindle {

void OperationReport::end(Outcome outcome) {
    ended_ = outcome != Outcome::no_answer;
    display_.show(shown::Ended{outcome});
}

}  // namespace brindle
