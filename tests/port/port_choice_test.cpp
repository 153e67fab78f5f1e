/*
 * Checks the texts made from a port's record: the entry offered for choice, the information line,
 * the USB hardware ID and the identity by which a port can be selected. It also checks the way
 * back, from a chosen entry to the port's name. Tables of cases drive the formatting functions,
 * while single tests cover the rules they share, such as what counts as a missing value. The last
 * test joins both directions, building entries and reading the names out again.
 */
#include "port/port_choice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace brindle {
namespace {

struct PortCase {
    const char* name;
    PortRecord port;
    const char* choice_text;
    const char* info_line;
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

// Both tests below run over the same table, so a new case must give the expected choice text as
// well as the information line.
class PortTextTest : public testing::TestWithParam<PortCase> {};

TEST_P(PortTextTest, ChoiceText) {
    EXPECT_EQ(port_choice_text(GetParam().port), GetParam().choice_text);
}

TEST_P(PortTextTest, InfoLine) {
    EXPECT_EQ(port_info_line(GetParam().port), GetParam().info_line);
}

// The four texts of a record are its name, description, manufacturer and hardware ID. A missing
// part disappears together with its punctuation: COM4 without a description becomes "COM4 (FTDI)
// [USB]", with no dash left over. The choice shows only the first word of the hardware ID, the
// information line all of it. When nothing but the name is known, the line falls back to "Basic
// serial port".
INSTANTIATE_TEST_SUITE_P(
    Ports, PortTextTest,
    testing::Values(
        PortCase{"EverythingReported",
                 {"COM3", "USB Serial Port (COM3)", "Acme", "USB VID:PID=0403:6001 SER=A50285BI"},
                 "COM3 - USB Serial Port (COM3) (Acme) [USB]",
                 "USB Serial Port (COM3) | Manufacturer: Acme | HWID: USB VID:PID=0403:6001 "
                 "SER=A50285BI"},
        PortCase{"NothingReported", {"/dev/ttyS0", "", "", ""}, "/dev/ttyS0", "Basic serial port"},
        PortCase{"AllNotAvailable",
                 {"/dev/ttyS1", "n/a", "n/a", "n/a"},
                 "/dev/ttyS1",
                 "Basic serial port"},
        PortCase{"DescriptionNotAvailable",
                 {"COM4", "n/a", "FTDI", "USB VID:PID=0403:6015"},
                 "COM4 (FTDI) [USB]",
                 "Manufacturer: FTDI | HWID: USB VID:PID=0403:6015"},
        PortCase{
            "DescriptionOnly", {"/dev/ttyACM0", "Pico", "", ""}, "/dev/ttyACM0 - Pico", "Pico"},
        PortCase{
            "ManufacturerOnly", {"COM1", "", "Intel", ""}, "COM1 (Intel)", "Manufacturer: Intel"},
        PortCase{"HardwareIdWithoutSpaces",
                 {"COM2", "Communications Port", "", "ACPI\\PNP0501\\1"},
                 "COM2 - Communications Port [ACPI\\PNP0501\\1]",
                 "Communications Port | HWID: ACPI\\PNP0501\\1"},
        PortCase{"OnlyFirstWordOfHardwareIdInChoice",
                 {"COM5", "", "", "PCI VEN_8086 DEV_9D3D"},
                 "COM5 [PCI]",
                 "HWID: PCI VEN_8086 DEV_9D3D"},
        PortCase{"DescriptionContainingSeparator",
                 {"COM6", "Dual - Port A", "", ""},
                 "COM6 - Dual - Port A",
                 "Dual - Port A"}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

// Only the exact text "n/a" stands for a missing value. A longer text that begins like it is kept,
// and so is a single space, since nothing is trimmed.
TEST(IsPresent, EmptyAndNotAvailableCountAsMissing) {
    EXPECT_FALSE(is_present(""));
    EXPECT_FALSE(is_present("n/a"));
    EXPECT_TRUE(is_present("N/A board"));
    EXPECT_TRUE(is_present(" "));
}

// An ID the system did not report is nullopt, which keeps it distinct from an ID of zero.
struct HardwareIdCase {
    const char* name;
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    const char* serial_number;
    const char* hardware_id;
};

void PrintTo(const HardwareIdCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbHardwareIdTest : public testing::TestWithParam<HardwareIdCase> {};

TEST_P(UsbHardwareIdTest, Built) {
    const HardwareIdCase& c = GetParam();
    EXPECT_EQ(usb_hardware_id(c.vendor_id, c.product_id, c.serial_number), c.hardware_id);
}

// Both IDs are needed: without either one the result is empty, even when there is a serial number.
// IDs are written as four upper-case hex digits, so 0x000a becomes "000A". A serial number that is
// empty or "n/a" drops the whole "SER=" part.
INSTANTIATE_TEST_SUITE_P(
    Ids, UsbHardwareIdTest,
    testing::Values(HardwareIdCase{"WithSerial", 0x0403, 0x6001, "A50285BI",
                                   "USB VID:PID=0403:6001 SER=A50285BI"},
                    HardwareIdCase{"WithoutSerial", 0x0403, 0x6001, "", "USB VID:PID=0403:6001"},
                    HardwareIdCase{"SerialNotAvailable", 0x0403, 0x6001, "n/a",
                                   "USB VID:PID=0403:6001"},
                    HardwareIdCase{"UpperCaseHexWithLeadingZeros", 0x2e8a, 0x000a, "E6614C",
                                   "USB VID:PID=2E8A:000A SER=E6614C"},
                    HardwareIdCase{"NoVendor", std::nullopt, 0x6001, "A50285BI", ""},
                    HardwareIdCase{"NoProduct", 0x0403, std::nullopt, "", ""},
                    HardwareIdCase{"NoUsbIdentity", std::nullopt, std::nullopt, "", ""}),
    [](const testing::TestParamInfo<HardwareIdCase>& info) {
        return std::string(info.param.name);
    });

TEST(PortIdentity, TheSelectorsOfWhatThePortReports) {
    // The hardware ID text is left empty on purpose: the identity has to come from the numeric IDs
    // and the serial number. The record is then changed step by step, each check building on the
    // changes before it.
    PortRecord port{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "", 0x0403, 0x6001, "A50285BI"};
    EXPECT_EQ(port_identity(port), "usb:0403:6001 serial:A50285BI");
    port.serial_number = "n/a";
    EXPECT_EQ(port_identity(port), "usb:0403:6001");
    // The product ID is still set, but half a pair gives no USB selector, so only the serial
    // number remains.
    port.vendor_id.reset();
    port.serial_number = "X1";
    EXPECT_EQ(port_identity(port), "serial:X1");
    // A port that reports nothing has an empty identity, so it can only be told by its name.
    EXPECT_EQ(port_identity(PortRecord{"/dev/ttyS0", "", "", ""}), "");
    EXPECT_EQ(usb_id_text(0x2e8a), "2E8A");
    EXPECT_EQ(usb_id_text(0x000a), "000A");
}

// Ties the two functions together: the built ID must begin with the separate word "USB", because
// that first word is what appears in the brackets.
TEST(PortChoiceText, UsbHardwareIdShowsAsUsb) {
    const PortRecord port{"/dev/ttyUSB0", "FT232R USB UART", "FTDI",
                          usb_hardware_id(0x0403, 0x6001, "A50285BI")};
    EXPECT_EQ(port_choice_text(port), "/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]");
}

// Later dashes belong to the description, and a text without any dash is the name as a whole.
TEST(PortChoice, ThePortNameIsTheTextBeforeTheFirstDash) {
    EXPECT_EQ(port_name_of("COM3 - USB Serial Port (COM3) (Acme) [USB]"), "COM3");
    EXPECT_EQ(port_name_of("COM3"), "COM3");
    EXPECT_EQ(port_name_of("/dev/ttyUSB0 - FT232R - USB UART"), "/dev/ttyUSB0");
}

TEST(PortChoice, ATextBuiltWithADescriptionReadsBackAsThePortsName) {
    // "Dual - Port A" holds the separator itself, so its entry "COM6 - Dual - Port A" must be cut
    // at the first dash to give "COM6". The last record has only a name, and its entry has to come
    // back unchanged.
    const std::vector<PortRecord> ports = {
        {"COM3", "USB Serial Port (COM3)", "Acme", "USB VID:PID=0403:6001 SER=A50285BI"},
        {"/dev/ttyACM0", "Pico", "", ""},
        {"COM6", "Dual - Port A", "", ""},
        {"/dev/ttyS0", "", "", ""},
    };
    for (const PortRecord& port : ports) {
        EXPECT_EQ(port_name_of(port_choice_text(port)), port.name) << port_choice_text(port);
    }
}

}  // namespace
}  // namespace brindle
