// What a production line gets from brindle-flash: flashes one and several simulated devices with
// line-rate emulation in one run of brindle-flash, for each image size and rate, and prints the
// run's wall time, the wall time per device, the time from the last device's acknowledgement of
// EXIT_BOOT to brindle-flash's exit (time the devices no longer need), devices per hour, and the
// same beside the line's floor: what the line and the device need of a flash (the frames and
// replies on the wire at 10 bits a byte, the bootloader's second after answering the boot request,
// and the pause after each package). Also the transfer time per package against its floor and
// brindle-flash's CPU time per device. The devices run in this process, so the CPU time measured
// (brindle-flash's own, from wait4) is the tool's alone.
//
// Usage: brindle-multi-flash-benchmark [--devices N[,N...]] [--repeat N] [SIZE_BYTES[,SIZE...]]
//                                      [RATE...]
// (default: 1 and 8 devices, 20 KiB and 256 KiB, at 921600 and 115200, once). Figures only:
// nothing here passes or fails on time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "operation/timing.h"
#include "protocol/constants.h"
#include "tools/bench/flasher_process.h"
#include "tools/bench/line_floor.h"

namespace {

using Clock = std::chrono::steady_clock;

using brindle::bench::device_floor;
using brindle::bench::kPauseSeconds;
using brindle::bench::on_wire;
using brindle::bench::seconds;

struct Run {
    double wall = 0;         // start of brindle-flash to its exit
    double after_ack = 0;    // the last device's acknowledgement of EXIT_BOOT to the exit
    double cpu = 0;          // brindle-flash's user and system time
    double per_package = 0;  // the devices' mean transfer time per package after the first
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
    Run run;
    run.wall = flasher.wall;
    run.cpu = flasher.cpu;
    run.ok = flasher.status == 0;
    std::vector<double> per_package;
    Clock::time_point last_ack;
    for (const auto& device : simulated) {
        const brindle::devsim::Record record = device->record();
        run.ok = run.ok && device->updated_image() == image;
        std::vector<Clock::time_point> times;
        for (const auto& frame : record.frames) {
            if (frame.kind == brindle::devsim::FrameKind::Package) {
                times.push_back(frame.time);
            }
        }
        // From package 2 on: the bootloader's longer pause after package 1 is in the floor.
        if (times.size() >= 3) {
            per_package.push_back(seconds(times.back() - times[1]) /
                                  static_cast<double>(times.size() - 2));
        }
        for (const auto& reply : record.replies) {
            if (reply.code == brindle::ACK_EXITBOOT) {
                last_ack = std::max(last_ack, reply.time);
            }
        }
    }
    run.after_ack = seconds(flasher.ended - last_ack);
    run.per_package = per_package.empty()
                          ? 0
                          : std::accumulate(per_package.begin(), per_package.end(), 0.0) /
                                static_cast<double>(per_package.size());
    if (!run.ok) {
        std::fprintf(stderr, "%d devices at %s: brindle-flash exited with %d or an image differs\n",
                     devices, rate.c_str(), flasher.status);
    }
    return run;
}

std::vector<std::size_t> numbers(const std::string& list) {
    std::vector<std::size_t> values;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        values.push_back(std::strtoull(item.c_str(), nullptr, 10));
    }
    return values;
}

std::vector<std::uint8_t> image_of(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> device_counts = {1, 8};
    std::vector<std::size_t> sizes = {20 * 1024, 256 * 1024};
    int repeat = 1;
    std::vector<std::string> rates;
    bool sizes_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--devices" && i + 1 < argc) {
            device_counts = numbers(argv[++i]);
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!sizes_given) {
            sizes = numbers(arg);
            sizes_given = true;
        } else {
            rates.push_back(arg);
        }
    }
    if (rates.empty()) {
        rates = {"921600", "115200"};
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / "brindle-multi-benchmark.bin").string();

    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("%ld cores, load average before: %s\n", cores,
                brindle::bench::load_average().c_str());
    std::printf("%8s %7s %7s %8s %6s %8s %9s %8s %8s %9s %9s %8s %9s\n", "bytes", "rate", "devices",
                "wall s", "x one", "s/device", "after ack", "dev/h", "floor s", "floor d/h",
                "ms/pkg", "x floor", "CPU/wall");
    int status = 0;
    for (const std::size_t size : sizes) {
        const std::vector<std::uint8_t> image = image_of(size);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(size));
        for (const std::string& rate : rates) {
            const double rate_value = std::stod(rate);
            const double floor = device_floor(size, rate_value);
            const double package_floor =
                std::max(kPauseSeconds,
                         on_wire(brindle::FULL_PACKAGE_SIZE + brindle::REPLY_SIZE, rate_value));
            double one = 0;
            for (const std::size_t devices : device_counts) {
                for (int pass = 0; pass < repeat; ++pass) {
                    const Run run = flash(static_cast<int>(devices), rate, path, image);
                    status |= run.ok ? 0 : 1;
                    if (one == 0) {
                        one = run.wall;
                    }
                    const auto count = static_cast<double>(devices);
                    std::printf(
                        "%8zu %7s %7zu %8.2f %6.3f %8.2f %9.3f %8.0f %8.2f %9.0f %8.3f %8.3f "
                        "%8.2f%%\n",
                        size, rate.c_str(), devices, run.wall, run.wall / one, run.wall / count,
                        run.after_ack, count * 3600 / run.wall, floor, count * 3600 / floor,
                        run.per_package * 1000, run.per_package / package_floor,
                        100.0 * run.cpu / count / run.wall);
                    std::fflush(stdout);
                }
            }
        }
    }
    std::printf("load average after: %s\n", brindle::bench::load_average().c_str());
    std::filesystem::remove(path);
    return status;
}
