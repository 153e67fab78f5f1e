// Transfer time per package through a serial server against the line's floor: the simulated
// device, pacing its replies as a real line at the rate it was set to, reached through Debian's
// ser2net on loopback by RFC 2217 (as Debian configures a connection, and with ser2net's wait
// for more of the device's bytes, chardelay, turned off), and the same device through its
// pseudo-terminal directly, at 115200 and 921600. The floor of a package is the larger of the
// engine's pause after it and its time on the wire with its reply.
//
// Usage: brindle-server-flash-benchmark [BYTES] [Google Benchmark options]   (default 128 KiB)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "protocol/constants.h"
#include "testing/recording_front_end.h"
#include "testing/ser2net_server.h"

namespace {

using namespace std::chrono_literals;

std::size_t image_bytes = 128 * 1024;

enum class Path {
    serial_server,          // ser2net as Debian configures a connection
    serial_server_at_once,  // ser2net with chardelay off: the device's bytes go on at once
    pseudo_terminal,
};

void flash(benchmark::State& state, Path path, int rate) {
    const std::string file =
        (std::filesystem::temp_directory_path() / "brindle-server-benchmark.bin").string();
    std::vector<char> image(image_bytes);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 7 + i / 256);
    }
    std::ofstream(file, std::ios::binary).write(image.data(), static_cast<long>(image.size()));
    const std::size_t packages =
        (image.size() + brindle::PACKAGE_FRAME - 1) / brindle::PACKAGE_FRAME;
    const double wire =
        static_cast<double>(brindle::FULL_PACKAGE_SIZE + brindle::REPLY_SIZE) * 10 / rate;
    const double floor = std::max(0.005, wire);

    for (auto _ : state) {
        brindle::devsim::SimulatedDevice device({.line_rate = true});
        std::unique_ptr<brindle::testing::Ser2netServer> server;
        std::string port = device.port_path();
        if (path != Path::pseudo_terminal) {
            server = std::make_unique<brindle::testing::Ser2netServer>(
                brindle::testing::serial_device(device.port_path(), rate),
                path == Path::serial_server_at_once ? "chardelay: false" : "");
            port = server->rfc2217_url();
        }
        brindle::testing::RecordingFrontEnd front;
        front.set_choices({port, brindle::LineRate::of(rate), file, brindle::OperationKind::flash});
        front.start();
        if (!front.wait_for_log("Operation completed successfully!", 1h) ||
            device.image() != std::vector<std::uint8_t>(image.begin(), image.end())) {
            state.SkipWithError("the flash did not complete with the image intact");
            break;
        }
        const double transfer =
            std::chrono::duration<double>(front.log_time("All packages transferred successfully") -
                                          front.log_time("Starting firmware transfer..."))
                .count();
        const double per_package = transfer / static_cast<double>(packages);
        state.SetIterationTime(per_package);
        state.counters["packages"] = static_cast<double>(packages);
        state.counters["floor_ms"] = floor * 1000;
        state.counters["ms_per_package"] = per_package * 1000;
        state.counters["x_floor"] = per_package / floor;
    }
    std::filesystem::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) {
        image_bytes = std::strtoull(argv[1], nullptr, 10);
        if (image_bytes == 0) {
            std::fprintf(stderr, "not a size in bytes: %s\n", argv[1]);
            return 2;
        }
    }
    for (const int rate : {115200, 921600}) {
        for (const auto& [path, name] :
             {std::pair{Path::serial_server, "ser2net_rfc2217"},
              std::pair{Path::serial_server_at_once, "ser2net_rfc2217_chardelay_off"},
              std::pair{Path::pseudo_terminal, "pseudo_terminal"}}) {
            benchmark::RegisterBenchmark(
                (std::string(name) + "/" + std::to_string(rate)).c_str(),
                [path = path, rate](benchmark::State& state) { flash(state, path, rate); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
