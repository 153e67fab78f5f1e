// How close a flash comes to the line's own speed: flashes an image into the simulated device with
// line-rate emulation, with the engine's real pauses, and prints the times next to the time the
// same bytes need on the line (10 bits a byte).
//
// Usage: brindle-flash-benchmark [SIZE_BYTES] [RATE...]   (default: 1 MiB at 115200 and 921600)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "protocol/constants.h"
#include "protocol/line_rates.h"
#include "testing/recording_front_end.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The same vector is written to the file and compared with what the device holds afterwards, so
// times are printed only for a flash that arrived whole. A timeout or a differing image returns 1.
int run(std::size_t size, brindle::LineRate rate) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "brindle-benchmark.bin").string();
    std::vector<char> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The quotient shifts the pattern by one for each 256-byte block: byte 0 is 0, byte 1 is
        // 7, and byte 256 is 1792 + 1, which narrows to 1. Neighbouring blocks therefore differ,
        // and swapping them shows in the comparison.
        image[i] = static_cast<char>(i * 7 + i / 256);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the flash starts.
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<long>(size));

    brindle::devsim::SimulatedDevice device({.line_rate = true});
    brindle::testing::RecordingFrontEnd front;
    front.set_choices({device.port_path(), rate, path, brindle::OperationKind::flash});
    const auto start = Clock::now();
    front.start();
    const bool completed = front.wait_for_log("Operation completed successfully!", 1h);
    const auto end = Clock::now();
    std::filesystem::remove(path);
    if (!completed || device.image() != std::vector<std::uint8_t>(image.begin(), image.end())) {
        std::fprintf(stderr, "flash at %d did not complete with the right image\n", rate.baud());
        return 1;
    }

    // Measured between two log lines, so the steps before and after the packages count only in the
    // whole flash.
    const double transfer =
        seconds_between(front.log_time("Starting firmware transfer..."),
                        front.log_time("All packages transferred successfully"));
    // Rounds up, so a short last package counts as one.
    const std::size_t packages = (size + brindle::PACKAGE_FRAME - 1) / brindle::PACKAGE_FRAME;
    const std::size_t line_bytes =
        size + packages * (brindle::PACKAGE_HEAD_SIZE + brindle::CRC_SIZE);
    // 1 MiB at 115200 is 10,485,760 bits, about 91 s.
    const double line_time = static_cast<double>(size) * 10 / rate.baud();
    const double line_time_frames = static_cast<double>(line_bytes) * 10 / rate.baud();
    std::printf(
        "%10zu bytes at %6d: whole flash %7.2f s, package transfer %7.2f s; line time of "
        "the image %7.2f s (with frame overhead %7.2f s); transfer at %5.1f%% of the line; "
        "%.2f ms per package\n",
        size, rate.baud(), seconds_between(start, end), transfer, line_time, line_time_frames,
        100.0 * line_time_frames / transfer, 1000.0 * transfer / static_cast<double>(packages));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024 * 1024;
    std::vector<brindle::LineRate> rates;
    for (int i = 2; i < argc; ++i) {
        // The rates are parsed before the first flash, so a bad one ends the program with 2 before
        // any time is spent.
        const auto rate = brindle::LineRate::parse(argv[i]);
        if (!rate) {
            std::fprintf(stderr, "not a rate: %s\n", argv[i]);
            return 2;
        }
        rates.push_back(*rate);
    }
    if (rates.empty()) {
        rates = {*brindle::LineRate::of(115200), *brindle::LineRate::of(921600)};
    }
    int status = 0;
    for (const auto& rate : rates) {
        // Or-ing keeps a failure while the remaining rates still run.
        status |= run(size, rate);
    }
    return status;
}
