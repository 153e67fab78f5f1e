// What tells the device behind a port from another: its USB serial number, else its link among
// the adapters' links, else what the system says of the port; and a network address is its own.
#include "ports/device_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "devsim/pty_pair.h"
#include "testing/temp_folder.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

struct IdentityCase {
    const char* name;
    PortRecord port;
    // "DEVICE" as a name stands for a real device, "LINK" as a name or identity for the link the
    // test makes to it.
    const char* identity;
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
    *out << c.name;
}

class DeviceIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(DeviceIdentity, IsTheFirstTheSystemHas) {
    const IdentityCase& c = GetParam();
    // Links to a real device, as udev makes them, and one to another device.
    const PtyPair device;
    const PtyPair other;
    const testing::TempFolder by_id;
    fs::create_symlink(other.slave_path(), by_id.path() / "usb-Other_Adapter-if00-port0");
    const std::string link = by_id.path_of("usb-FTDI_FT232R_USB_UART-if00-port0");
    fs::create_symlink(device.slave_path(), link);
    fs::create_symlink("/dev/brindle-no-such-device", by_id.path() / "usb-Gone-if00-port0");

    PortRecord port = c.port;
    if (port.name == "DEVICE") {
        port.name = device.slave_path();
    } else if (port.name == "LINK") {
        port.name = link;
    }
    const std::string expected = c.identity == std::string("LINK") ? link : c.identity;
    EXPECT_EQ(device_identity(port, by_id.path().string()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, DeviceIdentity,
    ::testing::Values(
        IdentityCase{"UsbSerialNumber",
                     {"DEVICE", "FT232R USB UART", "FTDI", "", 0x0403, 0x6001, "A50285BI"},
                     "usb:0403:6001 serial:A50285BI"},
        IdentityCase{"LinkToItsDevice", {"DEVICE", "FT232R USB UART", "FTDI", ""}, "LINK"},
        IdentityCase{"NamedByItsLink", {"LINK", "", "", ""}, "LINK"},
        IdentityCase{"NoLinkNoSerial",
                     {"/dev/brindle-no-such-port", "Simulated bootloader", "", ""},
                     "/dev/brindle-no-such-port - Simulated bootloader"},
        IdentityCase{
            "NetworkAddress", {"rfc2217://bench:4001", "", "", ""}, "rfc2217://bench:4001"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

// Where the system keeps no links at all, the port's own texts are all there is.
TEST(DeviceIdentityWithoutLinks, IsTheChoiceText) {
    const PtyPair device;
    EXPECT_EQ(device_identity({device.slave_path(), "Simulated bootloader", "", ""},
                              "/dev/brindle-no-such-folder"),
              device.slave_path() + " - Simulated bootloader");
}

}  // namespace
}  // namespace brindle
