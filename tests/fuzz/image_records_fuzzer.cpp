// libFuzzer harness. The firmware file's reading by content (Intel HEX, S-record, the refused
// kinds, raw), fed any bytes as a file's content. A broken property aborts with its reason.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/image_records_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (const std::string fault = brindle::fuzz::check_image_records(input); !fault.empty()) {
        std::fprintf(stderr, "property broken: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
