// brindle-flash --station against simulated devices "plugged in" by links to their
// pseudo-terminals that appear and vanish in a folder the station watches by a pattern, as
// /dev/serial/by-id/ does for real adapters.
#pragma once

#include <filesystem>
#include <map>

#include "cli_fixture.h"
#include "tests/support/json_line.h"

namespace brindle::testing {

class CliStation : public CliTest {
  public:
    void SetUp() override { std::filesystem::create_directory(fixtures()); }

    void TearDown() override {
        child.reset();
        devices.clear();
    }

    std::string fixtures() const { return path_of("fixtures"); }
    std::string link_path(const std::string& name) const { return fixtures() + "/" + name; }

    // A device plugged into the fixture name.
    devsim::SimulatedDevice& plug(const std::string& name, devsim::Faults faults = {}) {
        devices.push_back(std::make_unique<devsim::SimulatedDevice>(faults));
        link(name, *devices.back());
        return *devices.back();
    }

    // The fixture name leads to device (again).
    void link(const std::string& name, const devsim::SimulatedDevice& device) {
        std::filesystem::create_symlink(device.port_path(), link_path(name));
    }

    void unplug(const std::string& name) { std::filesystem::remove(link_path(name)); }

    // The station on every fixture, with the short timing, started and waiting for devices.
    ChildProcess& start_station(std::vector<std::string> args) {
        args.insert(args.begin(), {"--station", "-p", fixtures() + "/dev*"});
        child = std::make_unique<ChildProcess>(BRINDLE_FLASH_SHORT_TIMING, args);
        EXPECT_TRUE(child->wait_for_stderr("waiting for devices", kRunDeadline)) << output();
        return *child;
    }

    // The station has said how the device in fixture name ended, count times.
    ::testing::AssertionResult ended(const std::string& name, std::size_t count = 1) {
        const std::string line = "brindle-flash: " + link_path(name) + " ";
        const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ends_said(line) >= count) {
                return ::testing::AssertionSuccess();
            }
            child->wait_for_stderr(line + "\x01", 100ms);
        }
        return ::testing::AssertionFailure() << name << " did not end " << count << " times\n"
                                             << output();
    }

    std::size_t ends_said(const std::string& line) const {
        std::size_t count = 0;
        for (const std::string& said : lines_of(child->err())) {
            count += said.starts_with(line) ? 1 : 0;
        }
        return count;
    }

    // The "result" objects on standard output, by port.
    std::map<std::string, std::vector<JsonLine>> results() const {
        std::map<std::string, std::vector<JsonLine>> by_port;
        for (const std::string& line : lines_of(child->out())) {
            const auto object = JsonLine::read(line);
            if (object && object->text("type") == "result") {
                by_port[object->text("port")].push_back(*object);
            }
        }
        return by_port;
    }

    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices;
};

}  // namespace brindle::testing
