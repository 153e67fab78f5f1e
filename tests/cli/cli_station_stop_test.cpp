// How a station ends: the first signal lets the devices in progress finish, too many failures in
// a row halt the line, and the unit serials read from standard input run out.
#include <signal.h>

#include <fstream>

#include "cli_station_fixture.h"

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

TEST_F(CliStationStop, UnitSerialsFromStandardInputGoToTheDevicesInTheOrderTheyCame) {
    const std::string serials = path_of("serials.txt");
    std::ofstream(serials) << "SN-0001\r\n\n  SN-0002\n";
    ChildOptions from_serials;
    from_serials.in_path = serials;
    child = std::make_unique<ChildProcess>(
        BRINDLE_FLASH_SHORT_TIMING,
        std::vector<std::string>{"--station", "--scan-serial", "-p", fixtures() + "/dev*",
                                 write_image(test_image(2000))},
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
}

}  // namespace
}  // namespace brindle::testing
