// libFuzzer harness. The reply handler of a flash or a factory reset, fed any stream in any
// reads, against the exchange's model. A broken property aborts with its reason.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/phase_machine_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One pseudo-terminal and port serve every run; each run has an engine of its own.
    static brindle::fuzz::PhaseMachineBench bench;
    if (const std::string fault = bench.check({data, size}); !fault.empty()) {
        std::fprintf(stderr, "property broken: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
