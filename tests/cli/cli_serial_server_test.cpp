// brindle-flash on devices behind serial servers: each simulated device's line served by Debian's
// ser2net on loopback ports, reached by rfc2217:// or socket:// as a user reaches a device in a
// rack. The device says what rate its line was set to and what image it received.
#include <regex>

#include "cli_fixture.h"
#include "testing/half_closing_server.h"
#include "testing/ser2net_server.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

// A device behind a server of its own, and for the rows that need them servers in front of it
// that half-close on request: one before each of its ports.
struct Station {
    // Members are destroyed in reverse order of declaration, so the servers in front go first,
    // then ser2net, and last the device whose port ser2net was given. Keep this order when adding
    // a member.
    std::unique_ptr<devsim::SimulatedDevice> device;
    std::unique_ptr<Ser2netServer> server;
    // Both stay null unless the row's interruption is one of the two half-closed kinds.
    std::unique_ptr<HalfClosingServer> half_closing_rfc2217;
    std::unique_ptr<HalfClosingServer> half_closing_raw;
};

using Stations = std::vector<Station>;

// A station that was not made, as in the row with none, makes at() throw std::out_of_range instead
// of reading past the end.
std::string rfc2217(const Stations& stations, std::size_t at = 0) {
    return stations.at(at).server->rfc2217_url();
}

std::string raw(const Stations& stations, std::size_t at = 0) {
    return stations.at(at).server->raw_url();
}

// The URL leads to the server in front, so the traffic passes through it on its way to ser2net. It
// dereferences the pointer unchecked: use it in rows whose interruption is half_closed_mid_flash
// or half_closed_at_boot.
std::string half_closing_rfc2217(const Stations& stations) {
    return "rfc2217://127.0.0.1:" + std::to_string(stations.at(0).half_closing_rfc2217->port());
}

std::string half_closing_raw(const Stations& stations) {
    return "socket://127.0.0.1:" + std::to_string(stations.at(0).half_closing_raw->port());
}

std::string port_of(const std::string& url) {
    return url.substr(url.rfind(':') + 1);
}

std::string escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)");
}

// Chosen once for the whole process, so that the URL given to -p and the pattern expected on
// standard error name the same port.
const std::uint16_t kNothingListens = free_loopback_port();

// What happens to the first station's server during the run.
enum class Interruption {
    none,
    stopped_mid_flash,      // ser2net stopped once the device has had three packages
    half_closed_mid_flash,  // the server in front sends its end then, and goes on reading
    half_closed_at_boot,    // the same once the first boot request has reached the device
};

// Blocks until the device has recorded count frames of this kind, or the deadline passes. The
// predicate counts afresh over the whole list it is handed, so frames of other kinds in between do
// not matter.
bool frames_of(devsim::SimulatedDevice& device, devsim::FrameKind kind, long count) {
    return device.wait_until(
        [&](const std::vector<devsim::Frame>& frames) {
            // At least, not exactly: more frames may have come between two looks at the list, and
            // a test for equality could miss its moment.
            return std::count_if(frames.begin(), frames.end(),
                                 [&](const devsim::Frame& f) { return f.kind == kind; }) >= count;
        },
        kRunDeadline);
}

// The members that depend on URLs are functions of the stations, because the rows are built before
// any server runs and its ports are known only once it does.
struct ServerRun {
    const char* name;
    // With 0 no device or server is started, and the checks made per station have nothing to go
    // through.
    int stations;
    devsim::Faults faults;
    // Where this differs from rate, the row tells which of the two reached the line: over RFC 2217
    // the program's rate is expected, over raw TCP the server's.
    int server_rate;  // the rate of the servers' own configuration
    // Called twice, before the run for the arguments and after it to check the port names in the
    // JSON, so it must give the same list both times.
    std::function<std::vector<std::string>(const Stations&)> ports;  // -p arguments
    int rate;                                                        // -b
    std::vector<std::uint8_t> image;
    Interruption interruption;
    // In the rows below: 0 for success, 1 for a connection that ended during the operation, 2 for
    // one server chosen twice, 3 for a refused connection, 4 for a device that gives no answer.
    int exit_status;
    // Lines standard error holds once each, as patterns.
    std::function<std::vector<std::string>(const Stations&)> lines;
    // False means that the devices' images are not checked, not that they are expected to be
    // damaged.
    bool images_intact;
    int line_rate;  // the rate of every device's line while the frames came; 0: not checked
    // The reason the first port's result gives (JSON "message", what -q prints), as a pattern;
    // empty: not checked.
    std::function<std::string(const Stations&)> reason = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ServerRun. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ServerRun& c, std::ostream* out) {
    *out << c.name;
}

class CliSerialServer : public CliTest, public ::testing::WithParamInterface<ServerRun> {
  public:
    // The child goes first: after a failed ASSERT the program may still be running, and it should
    // not see its servers and devices disappear before it is let go itself.
    void TearDown() override {
        child.reset();
        stations.clear();
    }

    // Held by the fixture rather than the test body, so that an ASSERT that leaves the body early
    // does not destroy the servers ahead of the child.
    Stations stations;
};

// Each row goes through the same steps: start the stations, start the program, interrupt a server
// if the row says so, wait for the exit, then compare exit status, reason, standard error, devices
// and JSON with the row. The steps up to the exit use ASSERT where going on would make no sense;
// most later checks use EXPECT, so one run shows several differences at once.
TEST_P(CliSerialServer, FlashesThroughTheServerOrEndsAsDocumented) {
    const ServerRun& c = GetParam();
    for (int i = 0; i < c.stations; ++i) {
        // The device comes before its server, whose configuration needs the path of the device's
        // port.
        auto device = std::make_unique<devsim::SimulatedDevice>(c.faults);
        auto server =
            std::make_unique<Ser2netServer>(serial_device(device->port_path(), c.server_rate));
        Station station{std::move(device), std::move(server), nullptr, nullptr};
        // Both servers in front are made although a row uses just one of them, so the interruption
        // below can close both without asking which.
        if (c.interruption == Interruption::half_closed_mid_flash ||
            c.interruption == Interruption::half_closed_at_boot) {
            station.half_closing_rfc2217 =
                std::make_unique<HalfClosingServer>(station.server->rfc2217_port());
            station.half_closing_raw =
                std::make_unique<HalfClosingServer>(std::stoi(port_of(station.server->raw_url())));
        }
        stations.push_back(std::move(station));
    }
    // Asked for only now, when every server is up and its URL can be read.
    std::vector<std::string> args = c.ports(stations);
    args.insert(args.end(), {"--json", "-b", std::to_string(c.rate), write_image(c.image)});
    // Returns with the program still running: the interruptions below have to happen while it
    // works, and its exit is awaited after them.
    run(args);
    switch (c.interruption) {
        case Interruption::none:
            break;
        case Interruption::stopped_mid_flash:
            // Three packages prove that the flash is under way and leave most of it to come: at
            // 256 bytes a package, 60,000 bytes make 235. With a short image the program could
            // finish before the server stops.
            ASSERT_TRUE(frames_of(*stations[0].device, devsim::FrameKind::Package, 3)) << output();
            stations[0].server->stop();
            break;
        case Interruption::half_closed_mid_flash:
        case Interruption::half_closed_at_boot:
            // Kind and count change together. The half_closed_at_boot rows use a silent device,
            // which gets boot requests but answers none, so waiting for packages there would run
            // into the deadline.
            ASSERT_TRUE(frames_of(*stations[0].device,
                                  c.interruption == Interruption::half_closed_at_boot
                                      ? devsim::FrameKind::BootRequest
                                      : devsim::FrameKind::Package,
                                  c.interruption == Interruption::half_closed_at_boot ? 1 : 3))
                << output();
            // The program is connected through one of the two; closing the other as well changes
            // nothing for it.
            stations[0].half_closing_rfc2217->half_close();
            stations[0].half_closing_raw->half_close();
            break;
    }
    // Empty if the program is still running at the deadline, hence the ASSERT before it is
    // dereferenced.
    const auto status = child->wait_for_exit(kRunDeadline);
    ASSERT_TRUE(status) << "brindle-flash did not exit\n" << output();
    EXPECT_EQ(*status, c.exit_status) << output();
    // A row that leaves reason out holds an empty std::function, which tests false here and would
    // throw if called.
    if (c.reason) {
        // Stays if no result object was printed, so the check fails with readable text instead of
        // comparing an empty message.
        std::string message = "<no result>";
        for (const std::string& text : lines_of(child->out())) {
            // Lines that are not JSON are passed over here; the last loop of the test fails on
            // them. With several results the last one's message would remain, but the rows that
            // give a reason use one port each.
            if (const auto object = JsonLine::read(text);
                object && object->text("type") == "result") {
                message = object->text("message");
            }
        }
        // The whole message must match, so text added before or after the expected reason fails
        // too.
        EXPECT_TRUE(std::regex_match(message, std::regex(c.reason(stations))))
            << c.reason(stations) << "\n"
            << output();
    }

    const std::vector<std::string> err = lines_of(child->err());
    for (const std::string& pattern : c.lines(stations)) {
        const std::regex line(pattern);
        // Exactly one: a missing line fails, and so does an error reported twice. Lines that match
        // no pattern are not looked at, so a row lists just those that matter to it.
        EXPECT_EQ(std::count_if(err.begin(), err.end(),
                                [&](const std::string& l) { return std::regex_match(l, line); }),
                  1)
            << pattern << "\n"
            << output();
    }
    for (const Station& station : stations) {
        const std::string where = station.server->rfc2217_url();
        if (c.images_intact) {
            EXPECT_EQ(station.device->updated_image(), c.image) << where;
            EXPECT_TRUE(station.device->errors().empty()) << where;
        }
        if (c.line_rate != 0) {
            // The rate the line had as each frame came: the server ends with the line as it
            // found it.
            const auto frames = station.device->frames();
            // Without this a device that received nothing would pass, as the loop below would have
            // no frame to check.
            EXPECT_FALSE(frames.empty()) << where;
            for (const devsim::Frame& frame : frames) {
                EXPECT_EQ(frame.baud, c.line_rate) << where << ": " << to_string(frame.kind);
            }
        }
    }
    // Every object of the JSON output names its port as it was given, a URL for a server.
    const std::vector<std::string> given = c.ports(stations);
    // Every line of standard output has to be a JSON object, also in the rows where the program
    // fails.
    for (const std::string& text : lines_of(child->out())) {
        const auto object = JsonLine::read(text);
        ASSERT_TRUE(object) << text;
        if (object->contains("port") && object->text("type") != "summary") {
            EXPECT_NE(std::find(given.begin(), given.end(), object->text("port")), given.end())
                << text;
        }
    }
}

// Matches a time of day in brackets and the space after it, such as "[09:41:07] ". Patterns that
// start with "brindle-flash:" are for lines without it.
const std::string kStamp = R"(\[\d\d:\d\d:\d\d\] )";

INSTANTIATE_TEST_SUITE_P(
    Rows, CliSerialServer,
    ::testing::Values(
        ServerRun{"Rfc2217At115200",
                  1,
                  {.line_rate = true},
                  9600,
                  [](const Stations& s) {
                      // The server is configured for 9600 baud and -b asks for 115200. Frames seen
                      // at 115200 therefore show that the program set the rate through the
                      // connection.
                      return std::vector<std::string>{"-p", rfc2217(s)};
                  },
                  115200,
                  test_image(3000),
                  Interruption::none,
                  0,
                  [](const Stations& s) {
                      // The byte count is that of the 3,000-byte image, written with a thousands
                      // separator; the duration varies between runs and is left open.
                      return std::vector<std::string>{
                          kStamp + "Connected to " + escaped(rfc2217(s)) + " at 115200 baud",
                          "brindle-flash: firmware flashed into " + escaped(rfc2217(s)) +
                              ": 3,000 bytes in [0-9.]+ s"};
                  },
                  true,
                  115200},
        ServerRun{"Rfc2217At921600",
                  1,
                  {.line_rate = true},
                  9600,
                  [](const Stations& s) {
                      // The same proof at a higher rate: 9600 in the server's configuration,
                      // 921600 on the line.
                      return std::vector<std::string>{"-p", rfc2217(s)};
                  },
                  921600,
                  test_image(3000),
                  Interruption::none,
                  0,
                  [](const Stations& s) {
                      return std::vector<std::string>{kStamp + "Connected to " +
                                                      escaped(rfc2217(s)) + " at 921600 baud"};
                  },
                  true,
                  921600},
        ServerRun{"RawTcpOnTheServersOwnRate",
                  1,
                  {.line_rate = true},
                  115200,
                  [](const Stations& s) {
                      // Raw TCP has no means of passing a rate on. The program is given 921600,
                      // the server has 115200, and the frames are expected at 115200 with the
                      // image intact all the same.
                      return std::vector<std::string>{"-p", raw(s)};
                  },
                  921600,
                  test_image(3000),
                  Interruption::none,
                  0,
                  [](const Stations& s) {
                      // Takes the place of "at 921600 baud", which would be untrue here.
                      return std::vector<std::string>{kStamp + "Connected to " + escaped(raw(s)) +
                                                      "; the line rate is set on the server"};
                  },
                  true,
                  115200},
        ServerRun{"AnImageOfFFBytes",
                  1,
                  {},
                  115200,
                  [](const Stations& s) {
                      // RFC 2217 runs over Telnet, where 0xFF starts a command and a data byte of
                      // that value has to be sent twice. The 2,000 bytes of this image thus take
                      // 4,000 in the connection, and one left undoubled or not reduced again would
                      // show in the image the device installed.
                      return std::vector<std::string>{"-p", rfc2217(s)};
                  },
                  115200,
                  std::vector<std::uint8_t>(2000, 0xFF),
                  Interruption::none,
                  0,
                  [](const Stations&) {
                      return std::vector<std::string>{kStamp +
                                                      "All packages transferred successfully"};
                  },
                  true,
                  0},
        ServerRun{"AServerThatRefusesTheConnection",
                  0,
                  {},
                  115200,
                  [](const Stations&) {
                      // This row has no stations, so the URL is built by hand; rfc2217() would
                      // throw.
                      return std::vector<std::string>{
                          "-p", "rfc2217://127.0.0.1:" + std::to_string(kNothingListens)};
                  },
                  115200,
                  test_image(300),
                  Interruption::none,
                  3,
                  [](const Stations&) {
                      const std::string url =
                          "rfc2217://127.0.0.1:" + std::to_string(kNothingListens);
                      // The URL stands twice because the message of the failed open is quoted
                      // inside that of the failed connection. The advice in brackets is matched by
                      // its beginning, the rest left open.
                      return std::vector<std::string>{
                          kStamp + "Failed to connect to " + escaped(url) + ": cannot open " +
                          escaped(url) +
                          ": cannot connect to 127\\.0\\.0\\.1:" + std::to_string(kNothingListens) +
                          ": Connection refused \\(no serial " + "server listens there: .*\\)"};
                  },
                  false,
                  0},
        ServerRun{"AServerStoppedMidFlash",
                  1,
                  {.line_rate = true},
                  115200,
                  [](const Stations& s) {
                      return std::vector<std::string>{"-p", rfc2217(s)};
                  },
                  115200,
                  test_image(60000),
                  Interruption::stopped_mid_flash,
                  1,
                  [](const Stations& s) {
                      return std::vector<std::string>{kStamp + "Serial read error: cannot read " +
                                                      escaped(rfc2217(s)) +
                                                      ": the server closed the connection"};
                  },
                  false,
                  0,
                  // The first cause, not the write into the closed connection that followed it.
                  [](const Stations& s) {
                      return "the operation failed: Error during operation: cannot read " +
                             escaped(rfc2217(s)) + ": the server closed the connection";
                  }},
        // A server that sends its end and goes on reading: the line has ended, as an adapter
        // pulled out has, with no wait for a time-out.
        ServerRun{"Rfc2217HalfClosedMidFlash",
                  1,
                  {},
                  115200,
                  [](const Stations& s) {
                      // The program gets the URL of the server in front, so that is also the name
                      // the messages below must give, not ser2net's.
                      return std::vector<std::string>{"-p", half_closing_rfc2217(s)};
                  },
                  115200,
                  test_image(60000),
                  Interruption::half_closed_mid_flash,
                  1,
                  [](const Stations& s) {
                      return std::vector<std::string>{kStamp + "Serial read error: cannot read " +
                                                      escaped(half_closing_rfc2217(s)) +
                                                      ": the server closed the connection"};
                  },
                  false,
                  0,
                  [](const Stations& s) {
                      return "the operation failed: Error during operation: cannot read " +
                             escaped(half_closing_rfc2217(s)) +
                             ": the server closed the connection";
                  }},
        ServerRun{"RawTcpHalfClosedMidFlash",
                  1,
                  {},
                  115200,
                  [](const Stations& s) {
                      // The counterpart without Telnet: the end of the connection must be noticed
                      // and worded the same way on both kinds of port.
                      return std::vector<std::string>{"-p", half_closing_raw(s)};
                  },
                  115200,
                  test_image(60000),
                  Interruption::half_closed_mid_flash,
                  1,
                  [](const Stations& s) {
                      return std::vector<std::string>{kStamp + "Serial read error: cannot read " +
                                                      escaped(half_closing_raw(s)) +
                                                      ": the server closed the connection"};
                  },
                  false,
                  0,
                  [](const Stations& s) {
                      return "the operation failed: Error during operation: cannot read " +
                             escaped(half_closing_raw(s)) + ": the server closed the connection";
                  }},
        ServerRun{"Rfc2217HalfClosedDuringTheBootRequests",
                  1,
                  {.silent = true},
                  115200,
                  [](const Stations& s) {
                      // The silent device answers no boot request, so the end of the connection is
                      // the one thing that can tell the program to stop early. Exit status 1 is
                      // expected, not the 4 of a device that gives no answer.
                      return std::vector<std::string>{"-p", half_closing_rfc2217(s)};
                  },
                  115200,
                  test_image(300),
                  Interruption::half_closed_at_boot,
                  1,
                  [](const Stations& s) {
                      return std::vector<std::string>{kStamp + "Serial read error: cannot read " +
                                                      escaped(half_closing_rfc2217(s)) +
                                                      ": the server closed the connection"};
                  },
                  false,
                  0,
                  [](const Stations& s) {
                      return "the operation failed: Error during operation: cannot read " +
                             escaped(half_closing_rfc2217(s)) +
                             ": the server closed the connection";
                  }},
        ServerRun{"RawTcpHalfClosedDuringTheBootRequests",
                  1,
                  {.silent = true},
                  115200,
                  [](const Stations& s) {
                      // Same silent device and kind of port as in ASilentDeviceBehindARawServer;
                      // the half-close alone turns "No answer" into a read error.
                      return std::vector<std::string>{"-p", half_closing_raw(s)};
                  },
                  115200,
                  test_image(300),
                  Interruption::half_closed_at_boot,
                  1,
                  [](const Stations& s) {
                      return std::vector<std::string>{kStamp + "Serial read error: cannot read " +
                                                      escaped(half_closing_raw(s)) +
                                                      ": the server closed the connection"};
                  },
                  false,
                  0,
                  [](const Stations& s) {
                      return "the operation failed: Error during operation: cannot read " +
                             escaped(half_closing_raw(s)) + ": the server closed the connection";
                  }},
        ServerRun{"TheSameServerNamedTwice",
                  1,
                  {},
                  115200,
                  [](const Stations& s) {
                      // Scheme and host are spelled differently but the TCP port is the same, so
                      // comparing the URLs as text would not find the clash.
                      return std::vector<std::string>{"-p", rfc2217(s), "-p",
                                                      "socket://localhost:" + port_of(rfc2217(s))};
                  },
                  115200,
                  test_image(300),
                  Interruption::none,
                  2,
                  [](const Stations& s) {
                      return std::vector<std::string>{
                          "brindle-flash: .*is chosen twice: by " + escaped(rfc2217(s)) +
                          " and by socket://localhost:" + port_of(rfc2217(s)) + ".*"};
                  },
                  false,
                  0},
        ServerRun{"SeveralServersInOneRun",
                  3,
                  {},
                  115200,
                  [](const Stations& s) {
                      // Both kinds of port in one run. The expected line rate holds for every
                      // station, so the servers' own rate equals -b here: the raw station in the
                      // middle has no other way to reach 115200.
                      return std::vector<std::string>{"-p",      rfc2217(s, 0), "-p",
                                                      raw(s, 1), "-p",          rfc2217(s, 2)};
                  },
                  115200,
                  test_image(1500),
                  Interruption::none,
                  0,
                  [](const Stations& s) {
                      std::vector<std::string> lines;
                      // Each line starts with its port's URL, so one match per pattern shows that
                      // every port reported its own success.
                      for (const std::string& url : {rfc2217(s, 0), raw(s, 1), rfc2217(s, 2)}) {
                          lines.push_back(kStamp + escaped(url) +
                                          ": Operation completed successfully!");
                      }
                      return lines;
                  },
                  true,
                  115200},
        ServerRun{"ASilentDeviceBehindARawServer",
                  1,
                  {.silent = true},
                  115200,
                  [](const Stations& s) {
                      return std::vector<std::string>{"-p", raw(s)};
                  },
                  115200,
                  test_image(300),
                  Interruption::none,
                  4,
                  [](const Stations& s) {
                      // The message gives the port both alone and after the address, so it is
                      // taken out of the URL once.
                      const std::string port = port_of(raw(s));
                      // Over raw TCP the rate is the server's affair, so the advice has to name
                      // the server's configuration and the rate the line should have. The ".*"
                      // leaves the middle of the advice open.
                      return std::vector<std::string>{
                          kStamp + "No answer on " + escaped(raw(s)) +
                          " at 115200 baud: check that the serial server's configuration gives "
                          "TCP port " +
                          port + " of 127\\.0\\.0\\.1:" + port +
                          " the device's serial port, that the server sets the line to 115200 "
                          "baud, .*, and that the device behind the server is cabled, powered "
                          "and in reach"};
                  },
                  false,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle::testing
