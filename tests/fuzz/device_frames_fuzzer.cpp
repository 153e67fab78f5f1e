// libFuzzer harness. The simulated device's frame parser, fed any bytes. A broken property aborts
// with its reason.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/device_frames_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (const std::string fault = brindle::fuzz::check_device_frames(input); !fault.empty()) {
        std::fprintf(stderr, "property broken: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
