/*
 * Checks how Windows device instance ids and COM names are read and how two listings of ports
 * become one. An instance id yields the USB vendor, product and serial number, and separately
 * whether it names one interface of a composite device. A COM name yields its number, which also
 * gives the joined list its order. That list merges the ports described with details and the bare
 * names registered in the system.
 */
#include "ports/device_ids.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace brindle {
namespace {

// One instance id and what is to be read from it. The two ids are present together or absent
// together, and an empty serial number means that none was found.
struct IdCase {
    const char* name;
    const char* instance_id;
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    const char* serial_number;
    bool interface;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

class InstanceIdTest : public testing::TestWithParam<IdCase> {};

// The identity and the interface flag come from two separate calls on the same text, so neither
// depends on the other having run.
TEST_P(InstanceIdTest, UsbIdentity) {
    const IdCase& c = GetParam();
    const UsbIdentity identity = usb_identity_of(c.instance_id);
    EXPECT_EQ(identity.vendor_id, c.vendor_id);
    EXPECT_EQ(identity.product_id, c.product_id);
    EXPECT_EQ(identity.serial_number, c.serial_number);
    EXPECT_EQ(is_usb_interface(c.instance_id), c.interface);
}

constexpr std::nullopt_t none = std::nullopt;

// A last part with & in it, such as 5&1B2C3D4E&0&2, is made up by Windows and gives no serial
// number. Under FTDIBUS the last letter names the channel and is cut off: A50285BIA gives
// A50285BI, and a lone A gives nothing. If either id is missing or not four hexadecimal digits,
// the serial number is dropped too.
INSTANTIATE_TEST_SUITE_P(
    Devices, InstanceIdTest,
    testing::Values(
        IdCase{"UsbWithSerial", "USB\\VID_10C4&PID_EA60\\0001", 0x10C4, 0xEA60, "0001", false},
        IdCase{"UsbSerialMadeUpByWindows", "USB\\VID_1A86&PID_7523\\5&1B2C3D4E&0&2", 0x1A86, 0x7523,
               "", false},
        IdCase{"CompositeInterface", "USB\\VID_2341&PID_8036&MI_00\\7&2A4D3B1F&0&0000", 0x2341,
               0x8036, "", true},
        IdCase{"LowerCaseHex", "usb\\vid_0483&pid_5740\\48f7a2", 0x0483, 0x5740, "48f7a2", false},
        IdCase{"FtdiDriverAddsChannelLetter", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", 0x0403,
               0x6001, "A50285BI", false},
        IdCase{"FtdiSecondChannel", "FTDIBUS\\VID_0403+PID_6010+FT4ZQ1B2B\\0000", 0x0403, 0x6010,
               "FT4ZQ1B2", false},
        IdCase{"FtdiWithoutSerial", "FTDIBUS\\VID_0403+PID_6001+A\\0000", 0x0403, 0x6001, "",
               false},
        IdCase{"BuiltInPort", "ACPI\\PNP0501\\1", none, none, "", false},
        IdCase{"BluetoothPort",
               "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1A2B&0&0", none,
               none, "", false},
        IdCase{"VendorWithoutProduct", "USB\\VID_0403\\A50285BI", none, none, "", false},
        IdCase{"IdTooShort", "USB\\VID_403&PID_6001\\A50285BI", none, none, "", false},
        IdCase{"IdNotHexadecimal", "USB\\VID_04G3&PID_6001\\A50285BI", none, none, "", false},
        IdCase{"TooFewLevels", "USB\\VID_0403&PID_6001", none, none, "", false},
        IdCase{"Empty", "", none, none, "", false}));

// Zero stands for a name that is not a COM port. Case does not matter, but the digits must reach
// the end of the name: COM3x gives 0 and not 3.
TEST(ComNumberTest, ReadsOnlyComNames) {
    EXPECT_EQ(com_number("COM7"), 7u);
    EXPECT_EQ(com_number("com12"), 12u);
    EXPECT_EQ(com_number("COM256"), 256u);
    EXPECT_EQ(com_number("LPT1"), 0u);
    EXPECT_EQ(com_number("COM"), 0u);
    EXPECT_EQ(com_number("COM3x"), 0u);
    EXPECT_EQ(com_number(""), 0u);
}

// Keeps the order of the ports, as that order is what the tests compare.
std::vector<std::string> names_of(const std::vector<PortRecord>& ports) {
    std::vector<std::string> names;
    for (const PortRecord& port : ports) {
        names.push_back(port.name);
    }
    return names;
}

// Names are matched without regard to case, so com10 adds no second COM10, and COM7 registered
// twice appears once. Order is by number: as plain text COM10 would come before COM2.
TEST(JoinedPortsTest, RegisteredPortsJoinTheDescribedInNumberOrder) {
    const PortRecord usb{"COM10",   "USB Serial Port (COM10)",
                         "FTDI",    "USB VID:PID=0403:6001 SER=A50285BI",
                         0x0403,    0x6001,
                         "A50285BI"};
    const PortRecord built_in{"COM1", "Communications Port (COM1)", "(Standard port types)", ""};
    const std::vector<PortRecord> ports =
        joined_ports({usb, built_in}, {"COM1", "com10", "COM7", "COM2", "COM7"});
    EXPECT_EQ(names_of(ports), (std::vector<std::string>{"COM1", "COM2", "COM7", "COM10"}));
    // The described ports keep all they have; a registered name alone says nothing more.
    EXPECT_EQ(ports[0].description, built_in.description);
    // The last place belongs to COM10, whose described record must win over the registered com10.
    EXPECT_EQ(ports[3].serial_number, "A50285BI");
    EXPECT_EQ(port_choice_text(ports[2]), "COM7");
    EXPECT_FALSE(ports[2].vendor_id);
}

TEST(JoinedPortsTest, WithoutAnyDescribedPortTheRegistryNamesThemAll) {
    EXPECT_EQ(names_of(joined_ports({}, {"COM8", "COM1", "COM7"})),
              (std::vector<std::string>{"COM1", "COM7", "COM8"}));
    EXPECT_TRUE(joined_ports({}, {}).empty());
}

}  // namespace
}  // namespace brindle
