// Renders the station window to a PNG file with eight simulated devices mid-run: each plugged in
// by a link in a folder the station watches, each answering at the pace of a real line at 115200
// baud, with a 64 KiB image, and the window placed on the screen as brindle-gui places it, so
// that the screen and the scale factor given to the toolkit show.
// Usage: brindle-station-shot OUTPUT.png
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "testing/fast_timing.h"
#include "testing/temp_folder.h"
#include "ui/port_panel.h"
#include "ui/station_setup.h"
#include "ui/station_window.h"
#include "ui/window_placement.h"

namespace {

constexpr int kDevices = 8;
constexpr int kImageBytes = 64 * 1024;

// Every panel is flashing and past a fifth of its image, or the deadline passed.
bool mid_run(const brindle::StationWindow& window) {
    const auto panels = window.panels();
    if (panels.size() != kDevices) {
        return false;
    }
    for (const brindle::PortPanel* panel : panels) {
        if (panel->state() != brindle::PortPanel::State::flashing ||
            !panel->accessibleName().contains(QRegularExpression(", ([2-9][0-9]) %$"))) {
            return false;
        }
    }
    return true;
}

int shoot(const char* output) {
    brindle::testing::TempFolder folder;
    const std::string fixtures = folder.path_of("fixtures");
    std::filesystem::create_directory(fixtures);
    const std::string firmware = folder.path_of("app.bin");
    {
        std::ofstream file(firmware, std::ios::binary);
        for (int i = 0; i < kImageBytes; ++i) {
            file.put(static_cast<char>(i * 31 + 7));
        }
    }
    brindle::devsim::Faults paced;
    paced.line_rate = true;
    std::vector<std::unique_ptr<brindle::devsim::SimulatedDevice>> devices;

    QMainWindow root;
    brindle::Dialogs dialogs = brindle::Dialogs::system();
    auto* window = new brindle::StationWindow(
        dialogs, [] { return std::vector<brindle::PortRecord>{}; }, QString(), "shot",
        brindle::RunTiming{brindle::testing::fast_timing(), {}, {}});
    root.setCentralWidget(window);
    root.setWindowTitle(window->windowTitle());
    brindle::RunWords words;
    words.ports = {fixtures + "/usb-Bench_Adapter_*"};
    words.firmware = firmware;
    words.record_file = folder.path_of("line.csv");
    words.operator_name = "A. Operator";
    words.work_order = "WO-1234";
    window->setup().show_words(words);
    root.resize(1366, 768);
    brindle::place_on_screen(root);
    root.show();
    if (!window->start_station()) {
        std::fprintf(stderr, "the station did not start: %s\n", qPrintable(window->status_text()));
        return 1;
    }
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<brindle::devsim::SimulatedDevice>(paced));
        std::filesystem::create_symlink(
            devices.back()->port_path(),
            fixtures + "/usb-Bench_Adapter_" + std::to_string(i) + "-if00-port0");
    }
    QElapsedTimer waited;
    waited.start();
    while (!mid_run(*window) && waited.elapsed() < 120'000) {
        QTest::qWait(50);
    }
    if (!mid_run(*window)) {
        std::fprintf(stderr, "the devices did not reach mid-run in time\n");
        return 1;
    }
    const bool saved = root.grab().save(QString::fromLocal8Bit(output), "PNG");
    if (!saved) {
        std::fprintf(stderr, "could not write %s\n", output);
    }
    delete window;
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("Usage: brindle-station-shot OUTPUT.png\n", stderr);
        return 2;
    }
    try {
        return shoot(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brindle-station-shot: %s\n", error.what());
        return 1;
    }
}
