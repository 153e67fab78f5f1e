// Serial servers' addresses as the operator writes them, and what the window says of them.
#include <gtest/gtest.h>

#include "port/common/serial_port.h"
#include "port/port_choice.h"
#include "port/server/network_address.h"

namespace brindle {
namespace {

// An address that must be accepted, with the parts it has to be split into and the line shown for
// it.
struct Sound {
    const char* name;
    std::string url;
    ServerProtocol protocol;
    std::string host;
    std::uint16_t port;
    std::string info_line;
};

void PrintTo(const Sound& c, std::ostream* out) {
    *out << c.name;
}

class SoundAddresses : public testing::TestWithParam<Sound> {};

// The same address goes through recognition, parsing and description, so the three have to agree
// on what counts as a serial server.
TEST_P(SoundAddresses, AreReadAndDescribed) {
    const Sound& c = GetParam();
    EXPECT_TRUE(is_network_port(c.url));
    const NetworkAddress address = network_address(c.url);
    EXPECT_EQ(address.protocol, c.protocol);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    // Only the record's name is filled in, so everything in the line has to come from the address
    // itself.
    EXPECT_EQ(port_info_line(PortRecord{c.url, "", "", ""}), c.info_line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundAddresses,
    testing::Values(
        Sound{"Rfc2217Ipv4", "rfc2217://127.0.0.1:4001", ServerProtocol::rfc2217, "127.0.0.1", 4001,
              "Serial server 127.0.0.1:4001, RFC 2217: the tool sets the line rate"},
        Sound{"RawName", "socket://lab-rack-3.example:2001", ServerProtocol::raw_tcp,
              "lab-rack-3.example", 2001,
              "Serial server lab-rack-3.example:2001, raw TCP: the server sets the line rate"},
        Sound{"Ipv6InBrackets", "rfc2217://[::1]:65535", ServerProtocol::rfc2217, "::1", 65535,
              "Serial server [::1]:65535, RFC 2217: the tool sets the line rate"},
        Sound{"SchemeInCapitals", "RFC2217://host:1", ServerProtocol::rfc2217, "host", 1,
              "Serial server host:1, RFC 2217: the tool sets the line rate"}),
    [](const auto& info) { return std::string(info.param.name); });

// An address that must be refused; why is the part of the message that follows "cannot open", the
// address and a colon.
struct Unsound {
    const char* name;
    std::string url;
    std::string why;
};

void PrintTo(const Unsound& c, std::ostream* out) {
    *out << c.name;
}

class UnsoundAddresses : public testing::TestWithParam<Unsound> {};

TEST_P(UnsoundAddresses, AreRefusedSayingWhatIsWrong) {
    const Unsound& c = GetParam();
    // A faulty address still counts as a network port, so the operator is told what is wrong with
    // it instead of having it taken for a device name.
    EXPECT_TRUE(is_network_port(c.url));
    EXPECT_FALSE(sound_network_address(c.url));
    try {
        network_address(c.url);
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test as well.
        FAIL() << "taken";
    } catch (const SerialError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot open " + c.url + ": " + c.why);
    }
    // The window's line under the choice says the same.
    EXPECT_EQ(port_info_line(PortRecord{c.url, "", "", ""}), "cannot open " + c.url + ": " + c.why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsoundAddresses,
    testing::Values(
        Unsound{"NoPort", "rfc2217://host", "no port number: write rfc2217://HOST:PORT"},
        Unsound{"EmptyPort", "socket://host:", "'' is not a TCP port number (1 to 65535)"},
        Unsound{"PortZero", "socket://host:0", "'0' is not a TCP port number (1 to 65535)"},
        Unsound{"PortTooLarge", "socket://host:65536",
                "'65536' is not a TCP port number (1 to 65535)"},
        Unsound{"PathAfterThePort", "rfc2217://host:4001/ttyS0",
                "'4001/ttyS0' is not a TCP port number (1 to 65535)"},
        Unsound{"NoHost", "rfc2217://:4001", "no host: write rfc2217://HOST:PORT"},
        Unsound{"UserInfo", "rfc2217://me@host:4001", "'me@host' is not a host name or address"},
        Unsound{"Ipv6WithoutBrackets", "rfc2217://::1:4001",
                "an IPv6 address goes in brackets: rfc2217://[::1]:4001"},
        Unsound{"UnclosedBracket", "rfc2217://[::1:4001",
                "no port number: write rfc2217://HOST:PORT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkAddress, DevicePathsAreNoServersAddresses) {
    for (const char* name : {"/dev/ttyUSB0", "COM3", "ttyS0", "./rfc2217://x:1", "socket:/x:1"}) {
        EXPECT_FALSE(is_network_port(name)) << name;
        EXPECT_FALSE(sound_network_address(name)) << name;
    }
}

TEST(NetworkAddress, TheSameServerIsKnownUnderItsNames) {
    const auto same = [](const std::string& a, const std::string& b) {
        return same_server(network_address(a), network_address(b));
    };
    EXPECT_TRUE(same("rfc2217://127.0.0.1:4001", "rfc2217://localhost:4001"));
    EXPECT_TRUE(same("rfc2217://LocalHost:4001", "socket://localhost:4001"));
    EXPECT_FALSE(same("rfc2217://127.0.0.1:4001", "rfc2217://127.0.0.1:4002"));
    EXPECT_FALSE(same("rfc2217://127.0.0.1:4001", "rfc2217://127.0.0.2:4001"));
}

}  // namespace
}  // namespace brindle
