// The system's listing under Wine, which describes no port in its device manager: the serial-port
// map names BRINDLE_TEST_PORT, which scripts/windows-test.sh registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ports/device_ids.h"
#include "ports/system_ports.h"

namespace {

TEST(SystemPortsTest, ListsTheRegisteredPortOnceInNumberOrder) {
    const char* expected = std::getenv("BRINDLE_TEST_PORT");
    ASSERT_NE(expected, nullptr) << "BRINDLE_TEST_PORT is not set: scripts/windows-test.sh sets it";
    const std::vector<brindle::PortRecord> ports = system_ports();
    const auto count =
        std::count_if(ports.begin(), ports.end(),
                      [&](const brindle::PortRecord& port) { return port.name == expected; });
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
        return brindle::com_number(a.name) < brindle::com_number(b.name);
    }));
    for (const brindle::PortRecord& port : ports) {
        EXPECT_NE(brindle::com_number(port.name), 0u) << port.name;
    }
}

}  // namespace
