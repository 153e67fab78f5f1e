#include "engine/operation_report.h"

namespace brindle {

bool OperationReport::end(Outcome outcome) {
    if (ended_) {
        return false;
    }
    const bool final = outcome != Outcome::no_answer;
    ended_ = final;
    display_.show(shown::Ended{outcome});
    return final;
}

}  // namespace brindle
