// brindle-flash with its give-up, the engine's time-out and the bootloader's long pauses shortened,
// for tests whose run must outlast them in test time, such as a stop longer than the give-up.
#include <string>
#include <vector>

#include "cli/program.h"
#include "tests/cli/short_timing.h"

int main(int argc, char** argv) {
    return brindle::cli::run_program(std::vector<std::string>(argv + 1, argv + argc),
                                     brindle::testing::short_timing());
}
