// libFuzzer harness. The telnet reader of an RFC 2217 port, fed a serial server's stream, built
// from a script or as it comes, in any reads. A broken property aborts with its reason.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/telnet_reader_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (const std::string fault = brindle::fuzz::check_telnet_reader(input); !fault.empty()) {
        std::fprintf(stderr, "property broken: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
