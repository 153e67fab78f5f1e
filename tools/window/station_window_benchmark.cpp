// The station window with N simulated devices at once, each answering at the pace of a real line
// (10 bits a byte) at 921600, plugged in together through links in a folder, with the engine's
// real pauses. For each N: the wall time from the plug to the last PASS shown; each device's
// seconds against the line's floor for its image, and its time per package against each
// package's own floor (tools/bench/line_floor.h); the process's CPU time per device (the simulated
// devices run in this process and are counted with it); and the window's latency, from the
// engine's writing a package (the simulated device's read of it, at once on a pseudo-terminal) to
// the first repaint of its panel that shows that package, at the 50th and 99th percentiles.
// Prints the wall time of the largest N against one device's at the end. Figures only: nothing
// here passes or fails on time.
// Usage: brindle-station-window-benchmark [--benchmark_...]   (1 and 16 devices, 20 KiB)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "testing/temp_folder.h"
#include "tools/bench/line_floor.h"
#include "ui/port_panel.h"
#include "ui/station_setup.h"
#include "ui/station_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kImageBytes = 20 * 1024;
constexpr int kRate = 921600;

// When each panel was first repainted showing each package, by port.
class RepaintWatch : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == "panel_detail_label") {
            const auto* label = static_cast<QLabel*>(watched);
            const auto match = QRegularExpression("^(\\d+)/").match(label->text());
            if (match.hasMatch()) {
                const QString port = label->parentWidget()->property("port").toString();
                const int package = match.captured(1).toInt();
                shown[port].try_emplace(package, Clock::now());
            }
        }
        return false;
    }
    std::map<QString, std::map<int, Clock::time_point>> shown;
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::map<int, double> wall_by_devices;

void StationWindowDevices(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<double> latencies_ms;
    double floor_ratio = 0;
    double package_ratio = 0;
    double cpu_per_device = 0;
    for (auto _ : state) {
        brindle::testing::TempFolder folder;
        const std::string fixtures = folder.path_of("fixtures");
        std::filesystem::create_directory(fixtures);
        const std::string firmware = folder.path_of("app.bin");
        {
            std::ofstream file(firmware, std::ios::binary);
            for (int i = 0; i < kImageBytes; ++i) {
                file.put(static_cast<char>(i * 7 + i / 256));
            }
        }
        brindle::devsim::Faults paced;
        paced.line_rate = true;
        std::vector<std::unique_ptr<brindle::devsim::SimulatedDevice>> devices;
        for (int i = 0; i < count; ++i) {
            devices.push_back(std::make_unique<brindle::devsim::SimulatedDevice>(paced));
        }
        RepaintWatch repaints;
        qApp->installEventFilter(&repaints);
        brindle::StationWindow window(
            brindle::Dialogs::system(), [] { return std::vector<brindle::PortRecord>{}; },
            QString(), "bench");
        window.resize(1366, 768);
        window.show();
        brindle::RunWords words;
        words.ports = {fixtures + "/dev*"};
        words.firmware = firmware;
        words.rate = *brindle::LineRate::of(kRate);
        window.setup().show_words(words);
        if (!window.start_station()) {
            state.SkipWithError("the station did not start");
            return;
        }
        const double cpu_before = cpu_seconds();
        const auto plugged = Clock::now();
        for (int i = 0; i < count; ++i) {
            std::filesystem::create_symlink(devices[i]->port_path(),
                                            fixtures + "/dev" + std::to_string(i));
        }
        const auto all_passed = [&] {
            const auto panels = window.panels();
            return static_cast<int>(panels.size()) == count &&
                   std::all_of(panels.begin(), panels.end(), [](const brindle::PortPanel* p) {
                       return p->state() == brindle::PortPanel::State::passed;
                   });
        };
        QElapsedTimer waited;
        waited.start();
        while (!all_passed() && waited.elapsed() < 300'000) {
            QTest::qWait(1);
        }
        const double wall = std::chrono::duration<double>(Clock::now() - plugged).count();
        const double cpu = cpu_seconds() - cpu_before;
        qApp->removeEventFilter(&repaints);
        if (!all_passed()) {
            state.SkipWithError("not every device passed");
            return;
        }
        state.SetIterationTime(wall);
        wall_by_devices[count] = wall;
        cpu_per_device = cpu / count;
        const double floor = brindle::bench::device_floor(kImageBytes, kRate);
        double ratios = 0;
        double package_ratios = 0;
        for (int i = 0; i < count; ++i) {
            const auto frames = devices[i]->frames();
            const QString port = QString::fromStdString(fixtures + "/dev" + std::to_string(i));
            // From the first boot request to the last frame, as the line's floor counts.
            if (!frames.empty()) {
                ratios += std::chrono::duration<double>(frames.back().time - frames.front().time)
                              .count() /
                          floor;
            }
            // From package 2 to the last, each against its pause or its time on the wire.
            std::vector<Clock::time_point> packages;
            for (const auto& frame : frames) {
                if (frame.package_index >= 2) {
                    packages.push_back(frame.time);
                }
            }
            if (packages.size() >= 2) {
                const double per_package =
                    std::chrono::duration<double>(packages.back() - packages.front()).count() /
                    static_cast<double>(packages.size() - 1);
                const double wire =
                    brindle::bench::on_wire(brindle::PACKAGE_HEAD_SIZE + brindle::PACKAGE_FRAME +
                                                brindle::CRC_SIZE + brindle::REPLY_SIZE,
                                            kRate);
                package_ratios += per_package / std::max(brindle::bench::kPauseSeconds, wire);
            }
            const auto& shown = repaints.shown[port];
            for (const auto& frame : frames) {
                if (frame.package_index == 0) {
                    continue;
                }
                const auto painted = shown.find(frame.package_index);
                if (painted != shown.end() && painted->second >= frame.time) {
                    latencies_ms.push_back(
                        std::chrono::duration<double, std::milli>(painted->second - frame.time)
                            .count());
                }
            }
        }
        floor_ratio = ratios / count;
        package_ratio = package_ratios / count;
    }
    std::sort(latencies_ms.begin(), latencies_ms.end());
    const auto percentile = [&](double p) {
        return latencies_ms.empty()
                   ? 0.0
                   : latencies_ms[static_cast<std::size_t>(p * (latencies_ms.size() - 1))];
    };
    state.counters["devices"] = count;
    state.counters["device_vs_floor"] = floor_ratio;
    state.counters["package_vs_floor"] = package_ratio;
    state.counters["cpu_ms_per_device"] = cpu_per_device * 1000;
    state.counters["repaint_p50_ms"] = percentile(0.5);
    state.counters["repaint_p99_ms"] = percentile(0.99);
    state.counters["repaints_seen"] = static_cast<double>(latencies_ms.size());
}

BENCHMARK(StationWindowDevices)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform warns on every change of the window's size hints; keep the figures
    // readable.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.contains("propagateSizeHints")) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (wall_by_devices.count(1) != 0 && wall_by_devices.size() > 1) {
        const auto& [most, wall] = *wall_by_devices.rbegin();
        std::printf("wall time of %d devices against one device alone: %.3f (%.2f s / %.2f s)\n",
                    most, wall / wall_by_devices[1], wall, wall_by_devices[1]);
    }
    return 0;
}
