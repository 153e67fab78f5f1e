// What the operator is told to check when no bootloader answers: the port's own cabling, or a
// serial server's configuration as its protocol leaves the rate to it or to the tool.
#include <gtest/gtest.h>

#include <string>

#include "operation/no_answer_hint.h"

namespace brindle {
namespace {

struct HintCase {
    const char* name;
    const char* port;
    int rate;
    std::string hint;
};

void PrintTo(const HintCase& c, std::ostream* out) {
    *out << c.name;
}

class NoAnswerHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(NoAnswerHint, NamesWhatToCheckOnThatPort) {
    const HintCase& c = GetParam();
    const auto rate = LineRate::of(c.rate);
    ASSERT_TRUE(rate);
    EXPECT_EQ(no_answer_hint(c.port, *rate), c.hint);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, NoAnswerHint,
    ::testing::Values(
        HintCase{"ALocalPort", "/dev/ttyUSB0", 115200,
                 "No answer on /dev/ttyUSB0 at 115200 baud: check that /dev/ttyUSB0 is the "
                 "device's port, that the cable is plugged in at both ends, that the device's "
                 "bootloader uses 115200 baud, and that the device is powered and in reach"},
        // The tool sets the line's rate through the server.
        HintCase{"AnRfc2217Server", "rfc2217://127.0.0.1:4001", 9600,
                 "No answer on rfc2217://127.0.0.1:4001 at 9600 baud: check that the serial "
                 "server's configuration gives TCP port 4001 of 127.0.0.1:4001 the device's serial "
                 "port, that the device's bootloader uses 9600 baud, and that the device behind "
                 "the server is cabled, powered and in reach"},
        // The server keeps the rate of its own configuration.
        HintCase{"ARawServer", "socket://[::1]:4002", 921600,
                 "No answer on socket://[::1]:4002 at 921600 baud: check that the serial server's "
                 "configuration gives TCP port 4002 of [::1]:4002 the device's serial port, that "
                 "the server sets the line to 921600 baud, the rate the device's bootloader uses "
                 "(a raw TCP server keeps the rate of its configuration), and that the device "
                 "behind the server is cabled, powered and in reach"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
