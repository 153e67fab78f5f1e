// Choosing ports by identity from a list of ports as the system might enumerate them.
#include "line/port_selector.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

// Three adapters of one make, one of another, a board port with no USB identity.
const std::vector<PortRecord> kListed = {
    {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "USB VID:PID=0403:6001 SER=A1B2C3", 0x0403, 0x6001,
     "A1B2C3"},
    {"/dev/ttyUSB1", "FT232R USB UART", "FTDI", "USB VID:PID=0403:6001 SER=D4E5F6", 0x0403, 0x6001,
     "D4E5F6"},
    {"/dev/ttyUSB2", "FT232R USB UART", "FTDI", "USB VID:PID=0403:6001 SER=A1B2C3X", 0x0403, 0x6001,
     "A1B2C3X"},
    {"/dev/ttyACM0", "Pico", "Raspberry Pi", "USB VID:PID=2E8A:000A SER=E661", 0x2E8A, 0x000A,
     "E661"},
    {"/dev/ttyS0", "", "", ""},
};

struct SelectCase {
    const char* name;
    // Passed to select_ports in one call, since a port chosen twice shows only when the selectors
    // are judged together.
    std::vector<std::string> selectors;
    std::vector<std::string> ports;          // chosen, in order; empty when refused
    // The default lets a row that expects success stop after its ports.
    std::vector<std::string> error_parts{};  // each part of the refusal
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const SelectCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows run under the suite name Rows/SelectPorts, so the plain TEST below can use SelectPorts
// without mixing two fixture classes in one suite.
class SelectPorts : public ::testing::TestWithParam<SelectCase> {};

// Runs one row. The ports are compared in order and in full, so a refused row also proves that
// nothing is chosen: "/dev/pts/3" beside a bad server address still gives an empty list.
TEST_P(SelectPorts, ChoosesByIdentityOrRefusesWithTheCandidates) {
    const SelectCase& c = GetParam();
    const PortSelection selection = select_ports(c.selectors, kListed);
    EXPECT_EQ(selection.ports, c.ports);
    // A row without parts expects success, and then the error must be exactly empty.
    if (c.error_parts.empty()) {
        EXPECT_EQ(selection.error, "");
    }
    // Parts are looked for one by one anywhere in the text, so their order and the wording between
    // them are left open.
    for (const std::string& part : c.error_parts) {
        EXPECT_NE(selection.error.find(part), std::string::npos)
            << "\"" << part << "\" not in: " << selection.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SelectPorts,
    ::testing::Values(
        SelectCase{"UsbIdOfTheOnlyPortWithIt", {"usb:2e8a:000a"}, {"/dev/ttyACM0"}},
        SelectCase{"UsbIdWithoutLeadingZeros", {"usb:2E8A:a"}, {"/dev/ttyACM0"}},
        SelectCase{"SerialNumber", {"serial:D4E5F6"}, {"/dev/ttyUSB1"}},
        SelectCase{"SerialIsWholeNotAPrefix", {"serial:A1B2C3"}, {"/dev/ttyUSB0"}},
        SelectCase{"EveryPortOfAUsbId",
                   {"usb:0403:6001:all"},
                   {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"}},
        SelectCase{
            "AsManyAsAsked", {"usb:0403:6001:3"}, {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"}},
        SelectCase{"SelectorsInTheirOrder",
                   {"serial:E661", "/dev/pts/7", "serial:A1B2C3"},
                   {"/dev/ttyACM0", "/dev/pts/7", "/dev/ttyUSB0"}},
        SelectCase{"DevicePathNotListed", {"/dev/pts/3"}, {"/dev/pts/3"}},
        SelectCase{"ChoiceText", {"/dev/ttyACM0 - Pico (Raspberry Pi) [USB]"}, {"/dev/ttyACM0"}},
        SelectCase{"ListLine",
                   {"/dev/ttyUSB1 - FT232R USB UART (FTDI) [USB]  usb:0403:6001 serial:D4E5F6"},
                   {"/dev/ttyUSB1"}},
        SelectCase{
            "UsbIdOfSeveralPortsWhereOneIsMeant",
            {"usb:0403:6001"},
            {},
            {"usb:0403:6001 matches 3 ports, not one", "usb:0403:6001:3", "usb:0403:6001:all",
             "\n  /dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]  "
             "usb:0403:6001 serial:A1B2C3",
             "\n  /dev/ttyUSB2"}},
        SelectCase{
            "FewerThanAsked", {"usb:0403:6001:4"}, {}, {"matches 3 ports, not 4", "/dev/ttyUSB1"}},
        SelectCase{"NoPortWithTheUsbId",
                   {"usb:1a86:7523"},
                   {},
                   {"no port matches usb:1a86:7523", "\n  /dev/ttyUSB0 - ", "\n  /dev/ttyS0"}},
        SelectCase{"NoPortWithTheSerial", {"serial:ZZZ"}, {}, {"no port matches serial:ZZZ"}},
        SelectCase{"EveryOfNone", {"usb:1a86:7523:all"}, {}, {"no port matches"}},
        SelectCase{"APortChosenTwice",
                   {"usb:0403:6001:all", "serial:D4E5F6"},
                   {},
                   {"port /dev/ttyUSB1 is chosen twice: by usb:0403:6001:all and by "
                    "serial:D4E5F6"}},
        SelectCase{"APathGivenTwice", {"/dev/pts/3", "/dev/pts/3"}, {}, {"chosen twice"}},
        SelectCase{"IdNotHexadecimal", {"usb:04g3:6001"}, {}, {"is not usb:VID:PID"}},
        SelectCase{"IdTooLong", {"usb:04030:6001"}, {}, {"is not usb:VID:PID"}},
        SelectCase{"ProductMissing", {"usb:0403"}, {}, {"is not usb:VID:PID"}},
        SelectCase{"CountZero", {"usb:0403:6001:0"}, {}, {"is not usb:VID:PID"}},
        SelectCase{"SerialEmpty", {"serial:"}, {}, {"names no serial number"}},
        SelectCase{"ServersBesideDevices",
                   {"rfc2217://127.0.0.1:4001", "serial:E661", "socket://[::1]:4002"},
                   {"rfc2217://127.0.0.1:4001", "/dev/ttyACM0", "socket://[::1]:4002"}},
        SelectCase{"TwoPortsOfOneServer",
                   {"rfc2217://127.0.0.1:4001", "rfc2217://127.0.0.1:4002"},
                   {"rfc2217://127.0.0.1:4001", "rfc2217://127.0.0.1:4002"}},
        SelectCase{"AServerPortUnderTwoNames",
                   {"rfc2217://127.0.0.1:4001", "socket://LOCALHOST:4001"},
                   {},
                   {"port socket://LOCALHOST:4001 is chosen twice: by rfc2217://127.0.0.1:4001 "
                    "and by socket://LOCALHOST:4001, two names of the same device"}},
        SelectCase{"AServerAddressThatIsNone",
                   {"/dev/pts/3", "rfc2217://127.0.0.1"},
                   {},
                   {"cannot open rfc2217://127.0.0.1: no port number: write "
                    "rfc2217://HOST:PORT"}}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return info.param.name; });

// With an empty list there are no candidates to show, so the refusal has to say "none" and name
// the command that lists ports.
TEST(SelectPorts, NoListedPortsSaysSo) {
    const PortSelection selection = select_ports({"serial:A1B2C3"}, {});
    EXPECT_NE(selection.error.find("none (brindle-flash --list-ports lists them)"),
              std::string::npos)
        << selection.error;
}

// One selector that needs the list is enough, even beside a plain path. Paths and bare names such
// as ttyUSB0 do without it; a choice text needs it although it begins with a path.
TEST(NeedsPortList, OnlyForIdentitiesAndChoiceTexts) {
    EXPECT_FALSE(needs_port_list({"/dev/pts/3", "ttyUSB0"}));
    EXPECT_TRUE(needs_port_list({"/dev/pts/3", "usb:0403:6001"}));
    EXPECT_TRUE(needs_port_list({"serial:X"}));
    EXPECT_TRUE(needs_port_list({"/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]"}));
}

// The line is the choice text, two spaces, then the selectors, with the ids padded to four digits.
// The ListLine row above gives such a line back as a selector, so a change of format here must
// keep that row passing.
TEST(PortList, ALineIsTheChoiceTextAndTheSelectorsThatPickThePort) {
    EXPECT_EQ(port_list_line(kListed[0]),
              "/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]  usb:0403:6001 serial:A1B2C3");
    // The fifth record sets only its first four fields and three of those are empty, so the line
    // shrinks to the bare path, with no separator, "[USB]" tag or selectors.
    EXPECT_EQ(port_list_line(kListed[4]), "/dev/ttyS0");
}

}  // namespace
}  // namespace brindle
