// How brindle-flash keeps up with the line on several devices at once: flashes 1, 2, 4 and 8
// simulated devices with line-rate emulation in one run of brindle-flash, at each rate, and prints
// the run's wall time against one device's, the transfer time per package against the floor (the
// larger of the pause after a package and the package plus its reply on the wire, 10 bits a byte)
// and brindle-flash's CPU time per device. The devices run in this process, so the CPU time
// measured (brindle-flash's own, from wait4) is the tool's alone.
//
// Usage: brindle-multi-flash-benchmark [SIZE_BYTES] [RATE...]  (default: 256 KiB at 921600 and
// 115200). Figures only: nothing here passes or fails on time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "protocol/constants.h"
#include "tools/bench/flasher_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPauseSeconds = 0.005;  // brindle-flash's default --package-pause
constexpr int kReplyBytes = 3;

struct Run {
    double wall = 0;                  // start of brindle-flash to its exit
    double cpu = 0;                   // brindle-flash's user and system time
    std::vector<double> per_package;  // each device's transfer time per package
    bool ok = false;
};

Run flash(int devices, const std::string& rate, const std::string& path,
          const std::vector<std::uint8_t>& image) {
    std::vector<std::unique_ptr<brindle::devsim::SimulatedDevice>> simulated;
    std::vector<std::string> args = {"-b", rate};
    for (int i = 0; i < devices; ++i) {
        simulated.push_back(std::make_unique<brindle::devsim::SimulatedDevice>(
            brindle::devsim::Faults{.line_rate = true}));
        args.insert(args.end(), {"-p", simulated.back()->port_path()});
    }
    args.push_back(path);
    const brindle::bench::FlasherRun flasher = brindle::bench::run_flasher(BRINDLE_FLASH, args);
    const int status = flasher.status;
    Run run;
    run.wall = flasher.wall;
    run.cpu = flasher.cpu;
    run.ok = status == 0;
    for (const auto& device : simulated) {
        run.ok = run.ok && device->updated_image() == image;
        std::vector<Clock::time_point> times;
        for (const auto& frame : device->frames()) {
            if (frame.kind == brindle::devsim::FrameKind::Package) {
                times.push_back(frame.time);
            }
        }
        if (times.size() >= 2) {
            run.per_package.push_back(
                std::chrono::duration<double>(times.back() - times.front()).count() /
                static_cast<double>(times.size() - 1));
        }
    }
    if (!run.ok) {
        std::fprintf(stderr, "%d devices at %s: brindle-flash exited with %d or an image differs\n",
                     devices, rate.c_str(), status);
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256 * 1024;
    std::vector<std::string> rates;
    for (int i = 2; i < argc; ++i) {
        rates.emplace_back(argv[i]);
    }
    if (rates.empty()) {
        rates = {"921600", "115200"};
    }
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / "brindle-multi-benchmark.bin").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(size));

    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("%zu bytes (%zu packages) a device, %ld cores, load average before: %s\n", size,
                (size + brindle::PACKAGE_FRAME - 1) / brindle::PACKAGE_FRAME, cores,
                brindle::bench::load_average().c_str());
    std::printf("%7s %7s %8s %8s %11s %11s %9s %9s %10s %9s\n", "rate", "devices", "wall s",
                "x one", "ms/pkg avg", "ms/pkg max", "floor ms", "x floor", "CPU s", "CPU/wall");
    int status = 0;
    for (const std::string& rate : rates) {
        const double wire = (brindle::FULL_PACKAGE_SIZE + kReplyBytes) * 10.0 / std::stod(rate);
        const double floor = std::max(kPauseSeconds, wire);
        double one = 0;
        for (const int devices : {1, 2, 4, 8}) {
            const Run run = flash(devices, rate, path, image);
            status |= run.ok ? 0 : 1;
            if (devices == 1) {
                one = run.wall;
            }
            const double average =
                run.per_package.empty()
                    ? 0
                    : std::accumulate(run.per_package.begin(), run.per_package.end(), 0.0) /
                          static_cast<double>(run.per_package.size());
            const double worst =
                run.per_package.empty()
                    ? 0
                    : *std::max_element(run.per_package.begin(), run.per_package.end());
            std::printf("%7s %7d %8.2f %8.3f %11.3f %11.3f %9.3f %9.3f %10.3f %8.2f%%\n",
                        rate.c_str(), devices, run.wall, run.wall / one, average * 1000,
                        worst * 1000, floor * 1000, average / floor, run.cpu,
                        100.0 * run.cpu / devices / run.wall);
            std::fflush(stdout);
        }
    }
    std::printf("load average after: %s\n", brindle::bench::load_average().c_str());
    std::filesystem::remove(path);
    return status;
}
