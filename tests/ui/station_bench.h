// The station window on a bench: simulated devices "plugged in" by links to their pseudo-terminals
// that appear and vanish in a folder the station watches by a pattern, as /dev/serial/by-id/ does
// for real adapters, with the dialogs answering at once and the engine's long pauses shortened.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devsim/simulated_device.h"
#include "line/run_words.h"
#include "testing/fast_timing.h"
#include "testing/temp_folder.h"
#include "ui/port_panel.h"
#include "ui/station_setup.h"
#include "ui/station_window.h"

// Every wait on a device or the station: generous, for sanitizer builds on a busy machine.
inline constexpr int kDeviceDeadlineMs = 90'000;

struct StationBench {
    StationBench() {
        std::filesystem::create_directory(folder.path_of("fixtures"));
        brindle::Dialogs dialogs{
            [this](QWidget*, const QString& title, const QString& text) {
                messages.push_back(title + ": " + text);
            },
            [](QWidget*, const QString&, const QString&) { return QString(); },
            [this](QWidget*, const QString&, const QString& text, const QString&) {
                questions.push_back(text);
                return accept;
            },
            [](QWidget*, const QString&, const QString&, const QString&) { return QString(); },
            [](QWidget*) {}};
        brindle::RunTiming timing{brindle::testing::fast_timing(), {}, {}};
        timing.station.settle = std::chrono::milliseconds(300);
        window = std::make_unique<brindle::StationWindow>(
            dialogs, [] { return std::vector<brindle::PortRecord>{}; }, QString(), "test", timing);
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
    }

    ~StationBench() {
        window.reset();
        devices.clear();
    }

    std::string fixture(const std::string& name) const {
        return folder.path_of("fixtures") + "/" + name;
    }
    QString port(const std::string& name) const { return QString::fromStdString(fixture(name)); }

    // A device plugged into the fixture name.
    brindle::devsim::SimulatedDevice& plug(const std::string& name,
                                           brindle::devsim::Faults faults = {}) {
        devices.push_back(std::make_unique<brindle::devsim::SimulatedDevice>(faults));
        std::filesystem::create_symlink(devices.back()->port_path(), fixture(name));
        return *devices.back();
    }
    void unplug(const std::string& name) const { std::filesystem::remove(fixture(name)); }

    // The words of a station on every fixture, flashing an image of size bytes.
    brindle::RunWords words(int size = 4096) const {
        brindle::RunWords words;
        words.ports = {fixture("dev*")};
        const std::string firmware = folder.path_of("app.bin");
        std::ofstream file(firmware, std::ios::binary);
        for (int i = 0; i < size; ++i) {
            file.put(static_cast<char>(i * 7 + 3));
        }
        words.firmware = firmware;
        words.record_file = folder.path_of("rec.csv");
        return words;
    }

    // Shows words as the setup and presses Start station.
    void start(const brindle::RunWords& words) const {
        window->setup().show_words(words);
        QTest::mouseClick(window->findChild<QPushButton*>("start_station_btn"), Qt::LeftButton);
    }

    // The panel's state in words, or "" while the port has none.
    QString state(const std::string& name) const {
        const brindle::PortPanel* panel = window->panel(port(name));
        return panel == nullptr ? QString() : panel->state_words();
    }
    QString accessible_name(const std::string& name) const {
        const brindle::PortPanel* panel = window->panel(port(name));
        return panel == nullptr ? QString() : panel->accessibleName();
    }

    brindle::testing::TempFolder folder;
    std::vector<std::unique_ptr<brindle::devsim::SimulatedDevice>> devices;
    std::vector<QString> messages;
    std::vector<QString> questions;
    bool accept = false;
    std::unique_ptr<brindle::StationWindow> window;
};
