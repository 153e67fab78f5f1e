// The factory's table of kinds: which kind a name chooses, and what each kind says of a name
// before anything is opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "port/local/local_serial_port.h"
#include "port/port_factory.h"
#include "port/server/network_address.h"
#include "port/server/network_port.h"

namespace brindle {
namespace {

// One row of the table: a port name and the kind it must choose. The kind is held as a pointer
// because the test compares identity, so a row must point at the shared object itself, not at a
// copy of it.
struct NamedKind {
    const char* name;
    std::string port;
    const PortKind* kind;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamedKind. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const NamedKind& c, std::ostream* out) {
    *out << c.name;
}

class KindOfAName : public testing::TestWithParam<NamedKind> {};

TEST_P(KindOfAName, IsTheFirstWhoseSchemeStartsIt) {
    const NamedKind& c = GetParam();
    const PortKind& kind = port_kind(c.port);
    EXPECT_EQ(&kind, c.kind);
    // Among the rows, kLocalDevices is the one kind that counts as a device. A row for a further
    // device kind would need this expectation widened.
    EXPECT_EQ(kind.is_device(), c.kind == &kLocalDevices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KindOfAName,
    testing::Values(NamedKind{"Rfc2217", "rfc2217://127.0.0.1:4001", &kRfc2217Ports},
                    NamedKind{"Rfc2217InCapitals", "RFC2217://host:1", &kRfc2217Ports},
                    NamedKind{"Rfc2217Unsound", "rfc2217://host", &kRfc2217Ports},
                    NamedKind{"RawTcp", "socket://[::1]:4002", &kRawTcpPorts},
                    NamedKind{"RawTcpMixedCase", "Socket://host:2001", &kRawTcpPorts},
                    NamedKind{"DevicePath", "/dev/ttyUSB0", &kLocalDevices},
                    NamedKind{"BareDeviceName", "ttyS0", &kLocalDevices},
                    NamedKind{"ComPort", "COM3", &kLocalDevices},
                    NamedKind{"SchemeInsideAPath", "./rfc2217://x:1", &kLocalDevices},
                    NamedKind{"SchemeWithOneSlash", "socket:/x:1", &kLocalDevices},
                    NamedKind{"Empty", "", &kLocalDevices}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortKinds, AServersKindChecksAndDescribesTheAddressItsNameGives) {
    for (const char* port : {"rfc2217://127.0.0.1:4001", "socket://[::1]:4002"}) {
        const PortKind& kind = port_kind(port);
        EXPECT_NO_THROW(kind.check(port)) << port;
        EXPECT_EQ(kind.describe(port), server_description(network_address(port))) << port;
        EXPECT_EQ(kind.what, "a serial server's port") << port;
    }
    try {
        // Port 0 lies just below the accepted range. Choosing the kind does not judge the address;
        // the refusal has to come from check.
        port_kind("socket://host:0").check("socket://host:0");
        FAIL() << "taken";
    } catch (const SerialError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot open socket://host:0: '0' is not a TCP port number (1 to 65535)");
    }
}

TEST(PortKinds, ADeviceOfThisComputerIsDescribedByTheSystemsListingAndNeverRefusedByName) {
    const PortKind& kind = port_kind("/dev/ttyUSB0");
    EXPECT_NO_THROW(kind.check("/dev/ttyUSB0"));
    EXPECT_EQ(kind.describe("/dev/ttyUSB0"), "");
}

TEST(PortKinds, AnUnsoundServerAddressIsRefusedBeforeAnyConnection) {
    try {
        // With EINVAL and a text about the host part, the failure is one of the name itself; an
        // attempted connection would give a network error instead.
        open_port("rfc2217://me@host:4001", PortSettings{});
        FAIL() << "opened";
    } catch (const SerialError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot open rfc2217://me@host:4001: 'me@host' is not a host name or address");
        EXPECT_EQ(error.error_number(), EINVAL);
    }
}

TEST(PortKinds, ANameOfNoServerIsRefusedAsAServersAddressNamingEveryForm) {
    try {
        // This calls the address parser directly, because port_kind would choose kLocalDevices for
        // such a name and the parser's own refusal would not show.
        network_address("/dev/ttyS0");
        FAIL() << "taken";
    } catch (const SerialError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot open /dev/ttyS0: not a serial server's address (rfc2217://HOST:PORT or "
                  "socket://HOST:PORT)");
    }
}

}  // namespace
}  // namespace brindle
