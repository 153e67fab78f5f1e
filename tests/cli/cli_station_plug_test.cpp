// brindle-flash --station against plugs as a production line has them: steady, bouncing, taken
// away and back while the device is flashed, pulled after the end, pulled mid-flash and replaced.
// For each pattern: how often each device was sent its first package, what it installed, and the
// record's rows. The plug rule itself, on an injected clock, is tested in tests/station.
#include <signal.h>

#include <functional>
#include <thread>

#include "cli_station_fixture.h"
#include "tests/support/csv_reader.h"

namespace brindle::testing {
namespace {

// Packages of 256 bytes, each answered after 20 ms: a flash of a few seconds, longer than any
// pattern below takes to play while the device is flashed.
constexpr std::size_t kSlowPackages = 150;
const devsim::Faults kSlow{.turnaround = 20ms};

class CliStationPlug : public CliStation {
  public:
    // A device made, not yet plugged.
    devsim::SimulatedDevice& make(devsim::Faults faults = {}) {
        devices.push_back(std::make_unique<devsim::SimulatedDevice>(faults));
        return *devices.back();
    }

    // Contacts of contact each, gap apart, then held.
    void bounce(const std::string& name, devsim::SimulatedDevice& device, int contacts,
                std::chrono::milliseconds contact, std::chrono::milliseconds gap) {
        for (int i = 0; i < contacts; ++i) {
            link(name, device);
            std::this_thread::sleep_for(contact);
            unplug(name);
            std::this_thread::sleep_for(gap);
        }
        link(name, device);
    }

    // The station has looked many times since the pattern: a device plugged in after it was
    // flashed to its end.
    void looked_again() {
        plug("dev9");
        ASSERT_TRUE(ended("dev9"));
    }
};

// How many times the device was sent its first package.
int first_packages(const devsim::SimulatedDevice& device) {
    const auto frames = device.frames();
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const devsim::Frame& f) {
        return f.kind == devsim::FrameKind::Package && f.package_index == 1;
    }));
}

struct PlugPattern {
    const char* name;
    std::function<void(CliStationPlug&)> play;  // makes the devices, in order, and plugs them
    std::vector<int> first_packages;            // of each device made
    std::vector<bool> installed;                // each device installed the image
    // The record's outcomes by fixture, in the order written; "failed" is any but completed.
    std::map<std::string, std::vector<std::string>> rows;
};

TEST_F(CliStationPlug, EachDeviceIsFlashedOnceHoweverItsPlugBehaves) {
    const std::vector<PlugPattern> patterns = {
        {"Steady",
         [](CliStationPlug& t) {
             t.plug("dev0", kSlow);
             ASSERT_TRUE(t.ended("dev0"));
             t.looked_again();
         },
         {1, 1},
         {true, true},
         {{"dev0", {"completed"}}, {"dev9", {"completed"}}}},
        {"BouncingAtATenthsOfSeconds",
         [](CliStationPlug& t) {
             t.bounce("dev0", t.make(kSlow), 3, 200ms, 200ms);
             ASSERT_TRUE(t.ended("dev0"));
             t.looked_again();
         },
         {1, 1},
         {true, true},
         {{"dev0", {"completed"}}, {"dev9", {"completed"}}}},
        {"BouncingAtMoreThanHalfASecond",
         [](CliStationPlug& t) {
             t.bounce("dev0", t.make(kSlow), 3, 600ms, 200ms);
             ASSERT_TRUE(t.ended("dev0"));
             t.looked_again();
         },
         {1, 1},
         {true, true},
         {{"dev0", {"completed"}}, {"dev9", {"completed"}}}},
        // A loose plug or a hub that re-enumerates: the port is taken away and back three times
        // while its device is in progress. Neither a second operation on the port beside the
        // first nor one after its end.
        {"TakenAwayAndBackWhileInProgress",
         [](CliStationPlug& t) {
             auto& device = t.plug("dev0", kSlow);
             ASSERT_TRUE(device.wait_for_frames(5, kRunDeadline)) << t.output();
             for (int i = 0; i < 3; ++i) {
                 t.unplug("dev0");
                 std::this_thread::sleep_for(300ms);
                 t.link("dev0", device);
                 std::this_thread::sleep_for(500ms);
             }
             ASSERT_TRUE(t.ended("dev0"));
             t.looked_again();
         },
         {1, 1},
         {true, true},
         {{"dev0", {"completed"}}, {"dev9", {"completed"}}}},
        {"UnpluggedASecondAfterItsCompletion",
         [](CliStationPlug& t) {
             t.plug("dev0");
             ASSERT_TRUE(t.ended("dev0"));
             std::this_thread::sleep_for(1s);
             t.unplug("dev0");
             t.looked_again();
         },
         {1, 1},
         {true, true},
         {{"dev0", {"completed"}}, {"dev9", {"completed"}}}},
        {"UnpluggedMidFlashAndReplaced",
         [](CliStationPlug& t) {
             auto& pulled = t.plug("dev0", kSlow);
             ASSERT_TRUE(pulled.wait_for_frames(5, kRunDeadline)) << t.output();
             t.unplug("dev0");
             pulled.vanish();
             ASSERT_TRUE(t.ended("dev0"));
             t.plug("dev0");
             ASSERT_TRUE(t.ended("dev0", 2));
             t.looked_again();
         },
         {1, 1, 1},
         {false, true, true},
         {{"dev0", {"failed", "completed"}}, {"dev9", {"completed"}}}},
    };
    const auto image = test_image(256 * kSlowPackages);
    const std::string firmware = write_image(image);
    for (const PlugPattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        const std::string record = path_of(std::string(pattern.name) + ".csv");
        std::filesystem::remove_all(fixtures());
        std::filesystem::create_directory(fixtures());
        devices.clear();
        ChildProcess& station = start_station({"--record", record, firmware});
        pattern.play(*this);
        if (HasFatalFailure()) {
            return;
        }
        station.send_signal(SIGINT);
        ASSERT_TRUE(station.wait_for_exit(kRunDeadline)) << output();

        ASSERT_EQ(devices.size(), pattern.first_packages.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            SCOPED_TRACE("device " + std::to_string(i));
            EXPECT_EQ(first_packages(*devices[i]), pattern.first_packages[i]) << output();
            EXPECT_EQ(devices[i]->completed_operations(), pattern.installed[i] ? 1 : 0);
            if (pattern.installed[i]) {
                EXPECT_EQ(devices[i]->updated_image(), image);
            }
        }
        const auto csv = csv_rows(file_text(record));
        ASSERT_FALSE(csv.empty());
        const auto column = [&](const char* name) {
            return std::find(csv[0].begin(), csv[0].end(), name) - csv[0].begin();
        };
        std::map<std::string, std::vector<std::string>> rows;
        for (std::size_t i = 1; i < csv.size(); ++i) {
            const std::string& outcome = csv[i].at(column("outcome"));
            const std::string port = csv[i].at(column("port"));
            rows[std::filesystem::path(port).filename().string()].push_back(
                outcome == "completed" ? outcome : "failed");
        }
        EXPECT_EQ(rows, pattern.rows) << file_text(record);
    }
}

}  // namespace
}  // namespace brindle::testing
