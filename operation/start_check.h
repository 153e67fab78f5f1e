// Start's check of the operator's choices: the operation they make, or why they make none.
#pragma once

#include <variant>

#include "operation/operation.h"
#include "operation/operation_report.h"
#include "operation/operator_choices.h"

namespace brindle {

// Checks, in this order: a port, for a flash a firmware path and something at it, a rate. A path
// whose status cannot be read (a symbolic link loop, a name too long, a folder that may not be
// entered) counts as missing, and the log says why.
std::variant<Operation, StartRefusal> check_start(const OperatorChoices& choices,
                                                  OperationReport& report);

}  // namespace brindle
