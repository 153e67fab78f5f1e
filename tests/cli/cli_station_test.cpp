// brindle-flash --station: simulated devices "plugged in" by links to their pseudo-terminals that
// appear and vanish in a folder the station watches by a pattern, as /dev/serial/by-id/ does for
// real adapters. Each device is flashed once per plugging, a failed one is not retried while it
// stays, a second signal cuts the devices in progress, and --record holds a row for each device.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cli_station_fixture.h"
#include "devsim/pty_pair.h"
#include "firmware/image_digest.h"
#include "terminal_screen.h"
#include "tests/support/csv_reader.h"
#include "tests/support/json_line.h"

namespace brindle::testing {
namespace {

// Each device's end is awaited before the next is plugged in, so the flashes run one after
// another. The links all stay in place, so a station that forgot which devices it had already
// flashed would start on them again.
TEST_F(CliStation, DevicesPluggedInOneAfterAnotherAreEachFlashedOnce) {
    const auto image = test_image(3000);
    ChildProcess& station = start_station({"--json", write_image(image)});
    for (const char* name : {"dev0", "dev1", "dev2"}) {
        plug(name);
        ASSERT_TRUE(ended(name)) << name;
    }
    // Looks enough to flash the others again, had they been taken for new ones.
    plug("dev3");
    ASSERT_TRUE(ended("dev3"));
    station.send_signal(SIGINT);
    // A stop that finds nothing in progress ends with 0, not with the 130 of a flash that was cut.
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 0) << output();

    for (const auto& device : devices) {
        EXPECT_EQ(device->completed_operations(), 1) << device->port_path();
        EXPECT_EQ(device->updated_image(), image);
    }
    // The devices' own counts and the station's output are checked apart: a second attempt that
    // failed would leave completed_operations() at 1 but add a second result for its port.
    const auto by_port = results();
    ASSERT_EQ(by_port.size(), 4u) << output();
    for (const auto& [port, objects] : by_port) {
        ASSERT_EQ(objects.size(), 1u) << port;
        EXPECT_EQ(objects.front().text("outcome"), "completed") << port;
    }
    EXPECT_TRUE(child->err().find("SIGINT stopped the station; no device was being flashed") !=
                std::string::npos)
        << output();
}

TEST_F(CliStation, ADeviceThatIsUnpluggedAndReplacedIsFlashedAgain) {
    const auto image = test_image(2000);
    ChildProcess& station = start_station({write_image(image)});
    auto& first = plug("dev0");
    ASSERT_TRUE(ended("dev0"));
    unplug("dev0");
    auto& second = plug("dev0");
    // Both devices come up under the same link, so the wait is for the second end at that path.
    // The first end is already in the output and would satisfy a wait for one.
    ASSERT_TRUE(ended("dev0", 2));
    station.send_signal(SIGTERM);
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 0) << output();
    EXPECT_EQ(first.completed_operations(), 1);
    EXPECT_EQ(second.completed_operations(), 1);
    EXPECT_EQ(second.updated_image(), image);
}

TEST_F(CliStation, AFailedDeviceIsNotRetriedWhileItStays) {
    ChildProcess& station = start_station({"--json", write_image(test_image(2000))});
    auto& silent = plug("dev0", {.silent = true});
    ASSERT_TRUE(ended("dev0"));
    // Counted once the device's run has ended, so the frames of that one attempt are all in the
    // number. Any growth by the time the station exits would be a retry.
    const std::size_t frames = silent.frames().size();
    // A device plugged in after it is flashed while the failed one stays, looked at all along.
    plug("dev1");
    ASSERT_TRUE(ended("dev1"));
    station.send_signal(SIGINT);
    // One failed device is enough for a non-zero status, even though dev1 completed afterwards and
    // the stop itself was orderly.
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 4) << output();

    EXPECT_EQ(silent.frames().size(), frames) << "the failed device was asked again";
    const auto by_port = results();
    ASSERT_EQ(by_port.at(link_path("dev0")).size(), 1u);
    EXPECT_EQ(by_port.at(link_path("dev0")).front().text("outcome"), "no_answer");
    EXPECT_EQ(by_port.at(link_path("dev1")).front().text("outcome"), "completed");
}

// The expected image is checked each time a device's flash reads the file, not only as the
// station starts: a release copied over the file while the station waits reaches no device.
TEST_F(CliStation, AnImageReplacedWhileTheStationWaitsReachesNoDevice) {
    const auto image = test_image(2000);
    ChildProcess& station =
        start_station({"--json", "--expect-sha256", sha256_hex(image), write_image(image)});
    auto& first = plug("dev0");
    ASSERT_TRUE(ended("dev0"));
    auto other = image;
    // Flipping all bits of one byte changes the content whatever that byte was and leaves the size
    // alone, so the digest has to tell the two files apart, not the length.
    other[100] ^= 0xFF;
    // Written under the default name again, so it lands on the path the station was given at its
    // start.
    write_image(other);
    auto& second = plug("dev1");
    ASSERT_TRUE(ended("dev1"));
    station.send_signal(SIGINT);
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 2) << output();

    EXPECT_EQ(first.updated_image(), image);
    EXPECT_TRUE(second.frames().empty()) << "the device was asked before the image was checked";
    const auto refused = results().at(link_path("dev1"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().text("outcome"), "bad_input");
    // The message names both digests, the one found in the file now and the one asked for on the
    // command line, so an operator can see which release is in the way.
    EXPECT_NE(refused.front().text("message").find("has SHA-256 " + sha256_hex(other) +
                                                   ", expected " + sha256_hex(image)),
              std::string::npos)
        << output();
}

// A station waits for devices only with an image it can send: a file that every device would
// refuse as it is plugged in is refused before the first.
TEST_F(CliStation, RefusesAFileNoOperationCouldSendBeforeItWaits) {
    const std::pair<std::string, std::string> files[] = {
        {write_image({0x7F, 'E', 'L', 'F', 2, 1, 1, 0}, "app.elf"), "is an ELF file"},
        {missing_path(), "Unable to read file " + missing_path()}};
    for (const auto& [path, words] : files) {
        // Each file gets a station of its own, held here and not in the fixture's child, so
        // failures print station.err() instead of output().
        ChildProcess station(BRINDLE_FLASH_SHORT_TIMING,
                             {"--station", "-p", fixtures() + "/dev*", path});
        EXPECT_EQ(station.wait_for_exit(kRunDeadline), 2) << station.err();
        EXPECT_NE(station.err().find("cannot use the firmware file: "), std::string::npos)
            << station.err();
        EXPECT_NE(station.err().find(words), std::string::npos) << station.err();
        // The absence of this text shows that the refusal came before the wait for devices; the
        // exit status alone would not.
        EXPECT_EQ(station.err().find("waiting for devices"), std::string::npos) << station.err();
    }
}

TEST_F(CliStation, ASecondSignalCutsTheDevicesInProgressAndSaysWhich) {
    // 256 * 300 bytes go out as 300 packages of 256. At 20 ms an answer that is at least 6
    // seconds, far longer than the two signals need.
    ChildProcess& station = start_station({write_image(test_image(256 * 300))});
    // Hundreds of packages, each answered after 20 ms: seconds of transfer to interrupt.
    auto& slow = plug("dev0", {.turnaround = 20ms});
    // The first signal must find a transfer under way. Sent earlier, it could stop a station that
    // has taken no device, and there would be nothing to cut.
    ASSERT_TRUE(slow.wait_for_frames(10, kRunDeadline)) << output();
    station.send_signal(SIGINT);
    // The second signal waits until the first has been reported. Pending signals of the same
    // number do not queue, so two SIGINTs sent back to back could arrive as one.
    ASSERT_TRUE(
        station.wait_for_stderr("SIGINT: finishing 1 device; stop again to cut them", kRunDeadline))
        << output();
    station.send_signal(SIGINT);
    // 130 is 128 plus the number of SIGINT, 2, the status a shell reports for a program ended by
    // that signal.
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 130) << output();

    EXPECT_EQ(slow.completed_operations(), 0);
    EXPECT_NE(child->err().find("SIGINT stopped the station; cut short: " + link_path("dev0")),
              std::string::npos)
        << output();
    // The device's own end names the signal that cut it.
    const std::string verdict = "brindle-flash: " + link_path("dev0") + " interrupted (";
    const auto lines = lines_of(child->err());
    const auto said = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(verdict);
    });
    // Must stop the test here if the line is missing, since said is dereferenced below.
    ASSERT_NE(said, lines.end()) << output();
    EXPECT_NE(said->find(": interrupted by SIGINT"), std::string::npos) << *said;
    EXPECT_TRUE(port_is_free(slow.port_path()));
    const auto frames = slow.frames().size();
    // A passing run spends the whole second here: the wait for one more frame has to time out.
    EXPECT_FALSE(slow.wait_for_frames(frames + 1, 1000ms)) << "the device was written to after";
}

TEST_F(CliStation, AStationThatSawNoDeviceEndsWithoutFailure) {
    ChildProcess& station = start_station({"--json", write_image(test_image(100))});
    station.send_signal(SIGTERM);
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 0) << output();
    // The summary is the last JSON line of a run, and it is written even when no device was ever
    // seen.
    const auto summary = JsonLine::read(lines_of(child->out()).back());
    ASSERT_TRUE(summary) << output();
    EXPECT_EQ(summary->text("type"), "summary");
    EXPECT_EQ(summary->number("ports"), 0);
}

TEST_F(CliStation, ATerminalKeepsOneTallyInPlaceAndNoLineForADeviceThatEnded) {
    constexpr std::size_t kWidth = 200;
    PtyPair terminal;
    // Built here because standard error has to be a terminal: the program gets the slave side and
    // the test reads the master. What err() returns is therefore the raw stream, with colours and
    // cursor movements in it.
    child = std::make_unique<ChildProcess>(
        BRINDLE_FLASH_SHORT_TIMING,
        std::vector<std::string>{"--station", "-p", fixtures() + "/dev*",
                                 write_image(test_image(256 * 8))},
        terminal.master_fd(), terminal.slave_path());
    ASSERT_TRUE(child->wait_for_stderr("waiting for devices", kRunDeadline)) << output();
    for (const char* name : {"dev0", "dev1"}) {
        plug(name);
        ASSERT_TRUE(child->wait_for_stderr("brindle-flash: " + link_path(name) + " completed",
                                           kRunDeadline))
            << output();
    }
    // Completed devices are still plugged in, so both also count as waiting. Seeing this tally
    // before the signal makes sure it was redrawn after the second verdict.
    ASSERT_TRUE(child->wait_for_stderr("2 completed, 0 failed, 2 waiting", kRunDeadline))
        << output();
    // Each verdict in bold green, with its seconds.
    EXPECT_NE(child->err().find("\033[1;32mbrindle-flash: " + link_path("dev0") + " completed ("),
              std::string::npos)
        << output();
    child->send_signal(SIGINT);
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();

    // The raw stream holds each redraw of the tally. Replaying it gives the lines a user would be
    // left looking at, where earlier tallies must have been overwritten.
    const auto screen = screen_after(child->err(), kWidth);
    EXPECT_EQ(std::count_if(screen.begin(), screen.end(),
                            [](const std::string& line) { return line.starts_with("station: "); }),
              1)
        << output();
    EXPECT_NE(std::find(screen.begin(), screen.end(),
                        "station: 0 in progress, 2 completed, 0 failed, 2 waiting to be unplugged"),
              screen.end())
        << output();
    for (const char* name : {"dev0", "dev1"}) {
        EXPECT_EQ(std::count_if(screen.begin(), screen.end(),
                                [&](const std::string& line) {
                                    // Both forms of a progress line start with the port itself.
                                    // The verdicts that should stay start with "brindle-flash: "
                                    // and so are not counted.
                                    return line.starts_with(link_path(name) + " [") ||
                                           line.starts_with(link_path(name) + " completed:");
                                }),
                  0)
            << "a progress line left for " << name << "\n"
            << output();
    }
}

// One device a row: how it is made to behave, and what its row must then say.
struct RecordedDevice {
    // Name of the link the device is plugged in under; its path is also the key that finds the
    // device's row in the record.
    const char* fixture;
    devsim::Faults faults;
    const char* outcome;
};

// The parameter is the extension of the record file, the one thing that differs between the runs
// and so what selects the format.
class CliStationRecord : public CliStation, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliStationRecord, HoldsARowForEachDeviceAsItReceivedItsImage) {
    const std::vector<RecordedDevice> table = {
        {"dev0", {}, "completed"},
        {"dev1", {.silent = true}, "no_answer"},
        {"dev2", {.mute_after_package = 3}, "timed_out"},
        {"dev3", {.split_replies = true}, "completed"},
    };
    // Eight packages of 256 bytes, so a device that goes mute after the third falls silent in
    // mid-transfer and times out, unlike the silent one, which never answers at all.
    const auto image = test_image(256 * 8);
    const std::string record = path_of(std::string("record") + GetParam());
    // The comma in the image's name forces the CSV writer to quote that field. Unquoted, it would
    // split in two and the row would have one column more than the header.
    ChildProcess& station = start_station({"--record", record, write_image(image, "app,v2.bin")});
    // All four are plugged in before any end is awaited, so their rows may be written in any
    // order. That is why rows are looked up by port below and not by position.
    for (const RecordedDevice& row : table) {
        plug(row.fixture, row.faults);
    }
    for (const RecordedDevice& row : table) {
        ASSERT_TRUE(ended(row.fixture)) << row.fixture;
    }
    station.send_signal(SIGINT);
    // With one no_answer and one timed_out among the devices, the station ends with 5, not with
    // the 4 that no_answer alone gives.
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 5) << output();

    // Every row by its port, as the file's format reads it.
    std::map<std::string, std::map<std::string, std::string>> rows;
    const std::string text = file_text(record);
    if (std::string(GetParam()) == ".csv") {
        const auto csv = csv_rows(text);
        // The header is one line more than the devices: five lines for four devices.
        ASSERT_EQ(csv.size(), table.size() + 1) << text;
        for (std::size_t i = 1; i < csv.size(); ++i) {
            ASSERT_EQ(csv[i].size(), csv[0].size()) << text;
            for (std::size_t column = 0; column < csv[0].size(); ++column) {
                // The fourth column, index 3, is taken as the port. Moving that column in the
                // record format means changing this index; the other fields are found by their
                // header names.
                rows[csv[i][3]][csv[0][column]] = csv[i][column];
            }
        }
    } else {
        for (const std::string& line : lines_of(text)) {
            const auto object = JsonLine::read(line);
            ASSERT_TRUE(object) << line;
            for (const char* key : {"time", "host", "version", "operation", "image", "sha256",
                                    "outcome", "reason", "serial_number", "identity"}) {
                rows[object->text("port")][key] = object->text(key);
            }
            for (const char* key : {"image_bytes", "rate", "exit_code"}) {
                // The cast to an integer gives text without decimals, so an image of 2048 bytes
                // reads "2048" here just as it does in the CSV file.
                rows[object->text("port")][key] =
                    std::to_string(static_cast<long long>(object->number(key)));
            }
        }
    }
    ASSERT_EQ(rows.size(), table.size()) << text;
    // The time must carry a numeric zone offset such as +02:00; a trailing Z or fractions of a
    // second would not match.
    const std::regex iso_8601(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const RecordedDevice& expected = table[i];
        const auto& row = rows[link_path(expected.fixture)];
        // Devices are kept in the order they were plugged in, which is the table's order, so the
        // same index serves both.
        const auto& device = *devices[i];
        SCOPED_TRACE(expected.fixture);
        EXPECT_EQ(row.at("outcome"), expected.outcome);
        // A reason is present exactly when the device did not complete.
        EXPECT_EQ(row.at("reason").empty(), std::string(expected.outcome) == "completed");
        EXPECT_TRUE(std::regex_match(row.at("time"), iso_8601)) << row.at("time");
        EXPECT_EQ(row.at("operation"), "flash");
        EXPECT_EQ(row.at("image"), path_of("app,v2.bin"));
        EXPECT_EQ(row.at("image_bytes"), std::to_string(image.size()));
        // The digest is that of the image file, so it is the same in the rows of devices that
        // failed.
        EXPECT_EQ(row.at("sha256"), sha256_hex(image));
        EXPECT_EQ(row.at("rate"), "115200");
        EXPECT_FALSE(row.at("host").empty());
        // A pseudo-terminal is no USB device: the system lists nothing of it.
        EXPECT_EQ(row.at("serial_number"), "");
        // The simulated device has the last word: a row may say completed only if the device
        // itself finished an operation, and then the image it holds must have the recorded digest.
        if (device.completed_operations() == 1) {
            EXPECT_EQ(row.at("outcome"), "completed");
            EXPECT_EQ(sha256_hex(device.updated_image()), row.at("sha256"));
        } else {
            EXPECT_NE(row.at("outcome"), "completed");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CliStationRecord, ::testing::Values(".csv", ".jsonl"),
                         [](const auto& info) { return std::string(info.param).substr(1); });

}  // namespace
}  // namespace brindle::testing
