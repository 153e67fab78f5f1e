// Ports on a serial server, against Debian's ser2net serving a pseudo-terminal on loopback ports:
// the line's bytes both ways, the line's settings as the server made them, a server that stops,
// and connections that cannot be made.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <thread>

#include "devsim/pty_pair.h"
#include "port/port_factory.h"
#include "testing/ser2net_server.h"
#include "tests/support/line_reading.h"

namespace brindle {
namespace {

using namespace std::chrono_literals;
using brindle::testing::Bytes;
using brindle::testing::expect_frames_of_two_writers_whole;
using brindle::testing::read_master;
using brindle::testing::read_port;
using brindle::testing::Ser2netServer;
using brindle::testing::serial_device;

PortSettings settings(LineRate rate, std::chrono::milliseconds connect_timeout = 10s) {
    return PortSettings{rate, 100ms, 1000ms, connect_timeout, 10s};
}

void write_master(int fd, const Bytes& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

enum class Protocol { rfc2217, raw };

void PrintTo(Protocol protocol, std::ostream* out) {
    *out << (protocol == Protocol::rfc2217 ? "RFC 2217" : "raw TCP");
}

class ServerPort : public ::testing::TestWithParam<Protocol> {
  protected:
    PtyPair pty;
    Ser2netServer server{serial_device(pty.slave_path(), 115200)};

    std::string url() const {
        return GetParam() == Protocol::rfc2217 ? server.rfc2217_url() : server.raw_url();
    }
    std::shared_ptr<SerialPort> open_port() {
        return brindle::open_port(url(), settings(LineRate(115200)));
    }
};

TEST_P(ServerPort, EveryByteValuePassesBothWaysUnchanged) {
    auto port = open_port();
    // Every value twice, with the runs a telnet or terminal layer would change: IAC pairs, CR NUL
    // and CR LF, XON and XOFF.
    Bytes bytes(512);
    std::iota(bytes.begin(), bytes.end(), 0);
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0x0D, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0xFF});
    port->write(bytes);
    EXPECT_EQ(read_master(pty.master_fd(), bytes.size()), bytes);

    write_master(pty.master_fd(), bytes);
    EXPECT_EQ(read_port(*port, bytes.size()), bytes);
    EXPECT_EQ(port->in_waiting(), 0U);
}

TEST_P(ServerPort, ReadReturnsNothingWhenTheLineIsQuiet) {
    auto port = open_port();
    EXPECT_TRUE(port->read(16).empty());
    EXPECT_FALSE(port->wait_readable(20ms));
}

TEST_P(ServerPort, FramesFromTwoWritersArriveWhole) {
    auto port = open_port();
    // 0xFF goes out doubled on RFC 2217: a frame of it is twice as long on the connection.
    expect_frames_of_two_writers_whole(*port, pty.master_fd(), 100, 0xFF, 0x55);
}

TEST_P(ServerPort, CloseWakesAThreadWaitingForBytes) {
    auto port = open_port();
    std::thread waiter([&] { EXPECT_FALSE(port->wait_readable(60s)); });
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    port->close();
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(port->is_open());
    EXPECT_THROW(port->write(Bytes{0x10, 0x66}), SerialError);
    EXPECT_THROW(port->read(1), SerialError);
    // The server takes the next client.
    EXPECT_NO_THROW(open_port());
}

TEST_P(ServerPort, AServerThatStopsIsAReadErrorSaidAlikeEveryTime) {
    auto port = open_port();
    server.stop();
    std::string first;
    try {
        // The hang-up shows within the wait; the read after it says why.
        port->wait_readable(10s);
        port->read(16);
        FAIL() << "the read went on after the server stopped";
    } catch (const SerialError& error) {
        first = error.what();
    }
    EXPECT_EQ(first, "cannot read " + url() + ": the server closed the connection");
    try {
        port->wait_readable(10ms);
        FAIL() << "the second wait went on";
    } catch (const SerialError& error) {
        EXPECT_EQ(error.what(), first);
    }
    // A write fails too, at once or within the write time-out, and never ends the program.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i) {
                port->write(Bytes(265, 0x42));
            }
        },
        SerialError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// The server's close comes first; the writes into the closed connection that fail after it (the
// server's reset: "Broken pipe") say that first cause, even before any read has seen it.
TEST_P(ServerPort, AWriteIntoAConnectionTheServerClosedSaysItClosed) {
    auto port = open_port();
    server.stop();
    std::string failure = "<no write failed>";
    try {
        for (int i = 0; i < 1000; ++i) {
            port->write(Bytes(265, 0x42));
        }
    } catch (const SerialError& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, "cannot write to " + url() + ": the server closed the connection");
}

INSTANTIATE_TEST_SUITE_P(Protocols, ServerPort, ::testing::Values(Protocol::rfc2217, Protocol::raw),
                         [](const auto& info) {
                             return info.param == Protocol::rfc2217 ? "Rfc2217" : "RawTcp";
                         });

class LineRates : public ::testing::TestWithParam<LineRate> {};

TEST_P(LineRates, AskedByRfc2217ReachTheLineAsEightNoneOneWithoutFlowControl) {
    static const std::map<int, speed_t> speeds = {
        {9600, B9600}, {115200, B115200}, {921600, B921600}};
    PtyPair pty;
    // The server's own configuration says otherwise: the rate must come from the client.
    Ser2netServer server(serial_device(pty.slave_path(), 19200));
    auto port = open_port(server.rfc2217_url(), settings(GetParam()));
    EXPECT_EQ(port->line_note(), "");
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master_fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), speeds.at(GetParam().baud()));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0U);
}

INSTANTIATE_TEST_SUITE_P(Rates, LineRates,
                         ::testing::Values(LineRate(9600), LineRate(115200), LineRate(921600)));

TEST(RawTcpServer, KeepsTheRateOfItsConfigurationAndSaysSo) {
    PtyPair pty;
    Ser2netServer server(serial_device(pty.slave_path(), 9600));
    auto port = open_port(server.raw_url(), settings(LineRate(921600)));
    EXPECT_EQ(port->line_note(), "the line rate is set on the server");
    port->write(Bytes{0x10, 0x66});
    ASSERT_EQ(read_master(pty.master_fd(), 2), (Bytes{0x10, 0x66}));
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master_fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

TEST(Rfc2217Server, InputLeftOnTheLineBeforeTheOpenIsNeverRead) {
    PtyPair pty;
    Ser2netServer server(serial_device(pty.slave_path(), 115200));
    write_master(pty.master_fd(), Bytes{0x55, 0x66, 0x35, 0x04});
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (pty.slave_input_waiting() < 4 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    auto port = open_port(server.rfc2217_url(), settings(LineRate(115200)));
    const Bytes reply{0x55, 0x66, 0x32};
    write_master(pty.master_fd(), reply);
    EXPECT_EQ(read_port(*port, reply.size()), reply);
    EXPECT_TRUE(port->read(16).empty());
}

struct OpenFailure {
    const char* name;
    // The server to start (a connector), or none.
    std::optional<std::string> connector;
    // The URL to open, given the server when there is one; rate to ask for.
    std::function<std::string(const Ser2netServer*)> url;
    LineRate rate;
    // The text after "cannot open URL: ", given the server.
    std::function<std::string(const Ser2netServer*)> why;
    int error_number;
};

void PrintTo(const OpenFailure& c, std::ostream* out) {
    *out << c.name;
}

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, SayWhatFailedAndWhereBeforeAnythingIsSent) {
    const OpenFailure& c = GetParam();
    PtyPair pty;
    std::optional<Ser2netServer> server;
    if (c.connector) {
        server.emplace(*c.connector == "device" ? serial_device(pty.slave_path(), 115200)
                                                : *c.connector);
    }
    const Ser2netServer* running = server ? &*server : nullptr;
    const std::string url = c.url(running);
    try {
        open_port(url, settings(c.rate, 1s));
        FAIL() << "open succeeded";
    } catch (const SerialError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot open " + url + ": " + c.why(running));
        EXPECT_EQ(error.error_number(), c.error_number);
    }
    // A raw server passes the client's telnet on to the line; nothing else may reach it.
    if (c.connector == "device") {
        const Bytes reached = read_master(pty.master_fd(), 64, 200ms);
        EXPECT_TRUE(reached.empty() || reached.front() == 0xFF) << "the line got data";
    }
}

std::string rfc2217_at_raw_port(const Ser2netServer* server) {
    return "rfc2217://" + server->raw_url().substr(std::string("socket://").size());
}

const std::uint16_t kNothingListens = brindle::testing::free_loopback_port();

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        OpenFailure{"NothingListens", std::nullopt,
                    [](auto) { return "rfc2217://127.0.0.1:" + std::to_string(kNothingListens); },
                    LineRate(115200),
                    [](auto) {
                        return "cannot connect to 127.0.0.1:" + std::to_string(kNothingListens) +
                               ": Connection refused";
                    },
                    ECONNREFUSED},
        OpenFailure{"NothingListensOnIpv6Loopback", std::nullopt,
                    [](auto) { return "socket://[::1]:" + std::to_string(kNothingListens); },
                    LineRate(115200),
                    [](auto) {
                        return "cannot connect to [::1]:" + std::to_string(kNothingListens) +
                               ": Connection refused";
                    },
                    ECONNREFUSED},
        OpenFailure{"ARawServerNamedRfc2217", "device", rfc2217_at_raw_port, LineRate(115200),
                    [](const Ser2netServer* server) {
                        return "no RFC 2217 answer from the server within 1 s; a raw TCP server "
                               "is named " +
                               server->raw_url();
                    },
                    ETIMEDOUT},
        OpenFailure{"NoSerialLineBehindTheServer", brindle::testing::kNoSerialLine,
                    [](const Ser2netServer* server) { return server->rfc2217_url(); },
                    LineRate(921600),
                    [](auto) {
                        return std::string(
                            "the server did not set the line within 1 s: no answer for the line "
                            "rate, the data bits, the parity, the stop bits, the flow control "
                            "(does its port lead to a serial line?)");
                    },
                    ETIMEDOUT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc2217Server, AStopRequestGivesUpTheConnectionAtOnce) {
    PtyPair pty;
    Ser2netServer server(serial_device(pty.slave_path(), 115200));
    // A raw server never answers the negotiation: without the stop this open would take a minute.
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        open_port(rfc2217_at_raw_port(&server), settings(LineRate(115200), 60s), stop.get_token());
        ADD_FAILURE() << "open succeeded";
    } catch (const SerialError& error) {
        EXPECT_NE(std::string(error.what()).find("the connection was given up"), std::string::npos)
            << error.what();
    }
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

}  // namespace
}  // namespace brindle
