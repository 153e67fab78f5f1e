// How a station stops or holds its line: the first signal lets the devices in progress finish, too
// many failures in a row halt the line, a record that cannot be written holds new devices, and the
// unit serials read from standard input run out.
#include <signal.h>

#include <fstream>
#include <thread>

#include "cli_station_fixture.h"
#include "tests/support/csv_reader.h"

namespace brindle::testing {
namespace {

using CliStationStop = CliStation;

TEST_F(CliStationStop, TheFirstSignalTakesNoNewDeviceAndLetsThoseInProgressFinish) {
    const auto image = test_image(256 * 100);
    ChildProcess& station = start_station({write_image(image)});
    auto& slow = plug("dev0", {.turnaround = 20ms});
    ASSERT_TRUE(slow.wait_for_frames(5, kRunDeadline)) << output();
    station.send_signal(SIGTERM);
    ASSERT_TRUE(station.wait_for_stderr("SIGTERM: finishing 1 device; stop again to cut them",
                                        kRunDeadline))
        << output();
    auto& late = plug("dev1");
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 0) << output();

    EXPECT_EQ(slow.completed_operations(), 1);
    EXPECT_EQ(slow.updated_image(), image);
    EXPECT_TRUE(late.frames().empty()) << "a device was taken after the stop";
    EXPECT_NE(child->err().find("SIGTERM stopped the station; the devices in progress finished"),
              std::string::npos)
        << output();
}

TEST_F(CliStationStop, HaltsAfterSoManyDevicesInARowFailedAndSaysWhy) {
    ChildProcess& station =
        start_station({"--json", "--halt-after", "2", write_image(test_image(2000))});
    plug("dev0", {.silent = true});
    ASSERT_TRUE(ended("dev0"));
    plug("dev1", {.silent = true});
    ASSERT_EQ(station.wait_for_exit(kRunDeadline), 4) << output();

    EXPECT_NE(child->err().find("the station takes no new device: 2 devices in a row: "),
              std::string::npos)
        << output();
    EXPECT_NE(child->err().find("; check the fixture, the rate and the image"), std::string::npos)
        << output();
    bool said = false;
    for (const std::string& line : lines_of(child->out())) {
        const auto object = JsonLine::read(line);
        said = said ||
               (object && object->text("type") == "station" && object->text("event") == "halted");
    }
    EXPECT_TRUE(said) << output();
}

// The record's name leads to a full disk (/dev/full) as the first device ends: the station says
// so at once and takes no new device until the record takes rows again.
TEST_F(CliStationStop, NoNewDeviceWhileTheRecordCannotBeWritten) {
    const std::string record = path_of("line.csv");
    std::filesystem::create_symlink("/dev/full", record);
    ChildProcess& station = start_station({"--record", record, write_image(test_image(2000))});
    plug("dev0");
    ASSERT_TRUE(ended("dev0"));
    ASSERT_TRUE(
        station.wait_for_stderr("brindle-flash: the record cannot be written: ", kRunDeadline))
        << output();
    auto& held = plug("dev1");
    // Looks enough to have taken the device, had the station taken it.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(held.frames().empty()) << "a device was flashed that could not be recorded";
    std::filesystem::remove(record);
    std::filesystem::create_symlink(path_of("line-real.csv"), record);
    ASSERT_TRUE(ended("dev1"));
    EXPECT_NE(station.err().find("the record takes rows again"), std::string::npos) << output();
    station.send_signal(SIGINT);
    ASSERT_TRUE(station.wait_for_exit(kRunDeadline)) << output();
    const auto rows = lines_of(file_text(path_of("line-real.csv")));
    ASSERT_EQ(rows.size(), 3u) << file_text(path_of("line-real.csv"));
    EXPECT_NE(rows[1].find(link_path("dev0")), std::string::npos);
    EXPECT_NE(rows[2].find(link_path("dev1")), std::string::npos);
}

TEST_F(CliStationStop, UnitSerialsFromStandardInputGoToTheDevicesInTheOrderTheyCame) {
    const std::string serials = path_of("serials.txt");
    std::ofstream(serials) << "SN-0001\r\n\n  SN-0002\n";
    ChildOptions from_serials;
    from_serials.in_path = serials;
    child = std::make_unique<ChildProcess>(
        BRINDLE_FLASH_SHORT_TIMING,
        std::vector<std::string>{"--station", "--scan-serial", "-p", fixtures() + "/dev*",
                                 "--record", path_of("line.csv"), write_image(test_image(2000))},
        -1, "", from_serials);
    ASSERT_TRUE(child->wait_for_stderr("waiting for devices", kRunDeadline)) << output();
    auto& first = plug("dev0");
    ASSERT_TRUE(ended("dev0"));
    auto& second = plug("dev1");
    ASSERT_TRUE(ended("dev1"));
    // No serial is left for a third: the station ends as a first stop does.
    auto& third = plug("dev2");
    ASSERT_EQ(child->wait_for_exit(kRunDeadline), 0) << output();

    EXPECT_EQ(first.completed_operations(), 1);
    EXPECT_EQ(second.completed_operations(), 1);
    EXPECT_TRUE(third.frames().empty());
    EXPECT_NE(child->err().find(link_path("dev0") + " completed (unit SN-0001, "),
              std::string::npos)
        << output();
    EXPECT_NE(child->err().find(link_path("dev1") + " completed (unit SN-0002, "),
              std::string::npos)
        << output();
    EXPECT_NE(child->err().find("standard input ended: no unit serial for " + link_path("dev2")),
              std::string::npos)
        << output();
    const auto rows = csv_rows(file_text(path_of("line.csv")));
    ASSERT_EQ(rows.size(), 3u) << file_text(path_of("line.csv"));
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) -
                                        rows[0].begin());
    };
    EXPECT_EQ(rows[1].at(column("port")), link_path("dev0"));
    EXPECT_EQ(rows[1].at(column("unit_serial")), "SN-0001");
    EXPECT_EQ(rows[2].at(column("port")), link_path("dev1"));
    EXPECT_EQ(rows[2].at(column("unit_serial")), "SN-0002");
}

}  // namespace
}  // namespace brindle::testing
