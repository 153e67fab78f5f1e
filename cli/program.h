// brindle-flash from its arguments to its exit status: for main, and for tests that run the same
// program with its timing shortened.
#pragma once

#include <string>
#include <vector>

#include "line/run_timing.h"

namespace brindle::cli {

// arguments: without the program's name, in UTF-8.
int run_program(const std::vector<std::string>& arguments, const RunTiming& timing = {});

}  // namespace brindle::cli
