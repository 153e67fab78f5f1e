// What a production station gets through: brindle-flash --station with a fixture per device, the
// devices plugged all at once through links in a folder as by-id links come and go, each link
// either made once and held, or bouncing first (three contacts of 0.2, 0.4 and 0.6 s, 0.1 s apart,
// then held). Prints, for each plug pattern, the wall time from the first contact to the last
// device's installed image, devices per hour beside the line's floor (one device's flash on the
// line alone, as the fixtures run side by side), and how many times the devices were sent their
// first package in all: one each, or the station flashed a device twice.
//
// Usage: brindle-station-benchmark [--devices N] [SIZE_BYTES] [RATE]
// (default: 8 devices, 20 KiB, 921600). Figures only: nothing here passes or fails on time.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/simulated_device.h"
#include "tools/bench/flasher_process.h"
#include "tools/bench/line_floor.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Pattern {
    const char* name;
    std::vector<std::chrono::milliseconds> contacts;  // before the contact that is held
};

struct Run {
    double wall = 0;  // first contact to the last image installed
    int first_packages = 0;
    bool ok = false;
};

std::vector<std::uint8_t> image_of(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return image;
}

void link_all(const std::vector<std::unique_ptr<brindle::devsim::SimulatedDevice>>& devices,
              const fs::path& folder) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        fs::create_symlink(devices[i]->port_path(), folder / ("dev" + std::to_string(i)));
    }
}

void unlink_all(std::size_t count, const fs::path& folder) {
    for (std::size_t i = 0; i < count; ++i) {
        fs::remove(folder / ("dev" + std::to_string(i)));
    }
}

Run station(const Pattern& pattern, int count, const std::string& rate, const std::string& path,
            const std::vector<std::uint8_t>& image, double floor) {
    // A device that failed is not flashed again until it is plugged again: give up on it.
    const auto deadline = std::chrono::duration<double>(30 + 20 * floor);
    const fs::path folder = fs::temp_directory_path() / "brindle-station-benchmark";
    fs::remove_all(folder);
    fs::create_directory(folder);
    std::vector<std::unique_ptr<brindle::devsim::SimulatedDevice>> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(std::make_unique<brindle::devsim::SimulatedDevice>(
            brindle::devsim::Faults{.line_rate = true}));
    }
    const brindle::bench::StartedFlasher flasher = brindle::bench::start_flasher(
        BRINDLE_FLASH,
        {"--station", "-p", (folder / "dev*").string(), "-b", rate, "--halt-after", "0", path});
    // The station's first look before the first contact.
    std::this_thread::sleep_for(1s);

    const auto first_contact = Clock::now();
    for (const auto contact : pattern.contacts) {
        link_all(devices, folder);
        std::this_thread::sleep_for(contact);
        unlink_all(devices.size(), folder);
        std::this_thread::sleep_for(100ms);
    }
    link_all(devices, folder);
    Run run;
    run.ok = true;
    for (const auto& device : devices) {
        while (device->updated_image() != image && Clock::now() - first_contact < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        run.ok = run.ok && device->updated_image() == image;
    }
    run.wall = std::chrono::duration<double>(Clock::now() - first_contact).count();
    ::kill(flasher.pid, SIGINT);
    const brindle::bench::FlasherRun ended = brindle::bench::wait_flasher(flasher);
    run.ok = run.ok && ended.status == 0;
    for (const auto& device : devices) {
        for (const auto& frame : device->record().frames) {
            run.first_packages +=
                frame.kind == brindle::devsim::FrameKind::Package && frame.package_index == 1 ? 1
                                                                                              : 0;
        }
    }
    fs::remove_all(folder);
    if (!run.ok) {
        std::fprintf(stderr, "%s: brindle-flash exited with %d or an image was not installed\n",
                     pattern.name, ended.status);
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 8;
    std::size_t size = 20 * 1024;
    std::string rate = "921600";
    bool size_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--devices" && i + 1 < argc) {
            count = std::max(1, std::atoi(argv[++i]));
        } else if (!size_given) {
            size = std::strtoull(arg.c_str(), nullptr, 10);
            size_given = true;
        } else {
            rate = arg;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::uint8_t> image = image_of(size);
    const std::string path = (fs::temp_directory_path() / "brindle-station-benchmark.bin").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(size));

    const double floor = brindle::bench::device_floor(size, std::stod(rate));
    std::printf("load average before: %s\n", brindle::bench::load_average().c_str());
    std::printf("%10s %7s %7s %8s %8s %8s %9s %8s %14s\n", "plug", "bytes", "rate", "devices",
                "wall s", "dev/h", "floor d/h", "x floor", "first packages");
    const Pattern patterns[] = {{"steady", {}}, {"bouncing", {200ms, 400ms, 600ms}}};
    int status = 0;
    for (const Pattern& pattern : patterns) {
        const Run run = station(pattern, count, rate, path, image, floor);
        status |= run.ok ? 0 : 1;
        std::printf("%10s %7zu %7s %8d %8.2f %8.0f %9.0f %8.3f %14d\n", pattern.name, size,
                    rate.c_str(), count, run.wall, count * 3600 / run.wall, count * 3600 / floor,
                    run.wall / floor, run.first_packages);
    }
    fs::remove(path);
    return status;
}
