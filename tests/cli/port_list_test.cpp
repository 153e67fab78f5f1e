// --list-ports' entries: a port as a line and as a JSON object.
#include "cli/run/port_list.h"

#include <gtest/gtest.h>

#include "cli/records/json_records.h"
#include "tests/support/json_line.h"

namespace brindle::cli {
namespace {

// An adapter with a USB identity and a board port with none.
const std::vector<PortRecord> kListed = {
    {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "USB VID:PID=0403:6001 SER=A1B2C3", 0x0403, 0x6001,
     "A1B2C3"},
    {"/dev/ttyACM0", "Pico", "Raspberry Pi", "USB VID:PID=2E8A:000A SER=E661", 0x2E8A, 0x000A,
     "E661"},
    {"/dev/ttyS0", "", "", ""},
};

// The selectors follow the choice text after two spaces, with the IDs as four hex digits (0x0403
// becomes 0403). A port with no USB identity shrinks to its path, with no dash, empty brackets or
// trailing spaces left over.
TEST(PortList, ALineIsTheChoiceTextAndTheSelectorsThatPickThePort) {
    EXPECT_EQ(port_list_line(kListed[0]),
              "/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]  usb:0403:6001 serial:A1B2C3");
    EXPECT_EQ(port_list_line(kListed[2]), "/dev/ttyS0");
}

// The object is written out and read back, so the test checks what a consumer of the line would
// decode.
TEST(PortList, JsonCarriesEveryPartOfTheIdentity) {
    const auto usb = testing::JsonLine::read(json_of(listing_of(kListed[1])).str());
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->text("type"), "port");
    EXPECT_EQ(usb->text("name"), "/dev/ttyACM0");
    EXPECT_EQ(usb->text("choice"), "/dev/ttyACM0 - Pico (Raspberry Pi) [USB]");
    EXPECT_EQ(usb->text("description"), "Pico");
    EXPECT_EQ(usb->text("manufacturer"), "Raspberry Pi");
    // The IDs are text, four upper-case hex digits with leading zeros kept: 0x000A is "000A", not
    // 10.
    EXPECT_EQ(usb->text("vendor_id"), "2E8A");
    EXPECT_EQ(usb->text("product_id"), "000A");
    EXPECT_EQ(usb->text("serial_number"), "E661");
    EXPECT_EQ(usb->text("hardware_id"), "USB VID:PID=2E8A:000A SER=E661");
    EXPECT_EQ(usb->text("identity"), "usb:2E8A:000A serial:E661");

    // A part given as "n/a" and an ID that is absent must both read back as empty, so the
    // placeholder does not reach the output.
    const auto plain = testing::JsonLine::read(
        json_of(listing_of({"/dev/ttyS1", "n/a", "n/a", "n/a", std::nullopt, std::nullopt, "n/a"}))
            .str());
    ASSERT_TRUE(plain);
    for (const char* field : {"description", "manufacturer", "vendor_id", "product_id",
                              "serial_number", "hardware_id", "identity"}) {
        EXPECT_EQ(plain->text(field), "") << field;
    }
}

}  // namespace
}  // namespace brindle::cli
