// libFuzzer harness. The reply reader, fed any stream in any reads. A broken property aborts with
// its reason.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/reply_reader_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (const std::string fault = brindle::fuzz::check_reply_reader(input); !fault.empty()) {
        std::fprintf(stderr, "property broken: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
