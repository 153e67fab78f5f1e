#include <QApplication>
#include <QIcon>
#include <QLayout>
#include <QMainWindow>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "build_info.h"
#include "ports/system_ports.h"
#include "ui/flasher_window.h"
#include "ui/gui_options.h"
#include "ui/offered_ports.h"
#include "ui/remembered_choices.h"
#include "ui/station_memory.h"
#include "ui/station_setup.h"
#include "ui/station_window.h"
#include "ui/termination_signal.h"
#include "ui/window_placement.h"

#ifndef _WIN32
#include "ui/demo_device.h"
#endif

namespace {

// Help, the version or a refused command line, answered before the toolkit starts, so that they
// need no display; nullopt when the window is to open.
std::optional<int> answer_without_window(const brindle::GuiParseResult& parsed) {
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "brindle-gui: %s (brindle-gui --help shows the usage)\n",
                     parsed.error.c_str());
        return 2;
    }
    switch (parsed.options.action) {
        case brindle::GuiOptions::Action::Help:
            std::fputs(brindle::gui_help_text().c_str(), stdout);
            return 0;
        case brindle::GuiOptions::Action::Version:
            std::fputs(brindle::gui_version_text().c_str(), stdout);
            return 0;
        case brindle::GuiOptions::Action::Window:
            break;
    }
    return std::nullopt;
}

// brindle-gui --station: the station window, its setup remembered but for what the command line
// gives, running at once with --start.
int open_station(const brindle::GuiOptions& options, const QString& settings) {
    const brindle::StationMemory memory(settings);
    if (options.reset_settings && !memory.forget()) {
        std::fprintf(stderr, "brindle-gui: could not reset the settings in %s\n",
                     qPrintable(settings));
    }
    QMainWindow root;
    auto* window = new brindle::StationWindow(brindle::Dialogs::system(), system_ports, settings,
                                              brindle::kVersion);
    root.setCentralWidget(window);
    root.setWindowTitle(window->windowTitle());
    window->setup().show_words(
        brindle::given_over(memory.load(), options.station_words, options.station_given));
    root.resize(1366, 768);
    brindle::place_on_screen(root);
    // SIGTERM as brindle-flash --station takes it: the first finishes, the second cuts, and the
    // window closes once the station has ended.
    const brindle::TerminationSignal termination(&root, [window] { window->stop_for_signal(); });
    root.show();
    if (options.start && !window->start_station()) {
        return 2;
    }
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    using brindle::UnknownArguments;
    if (const auto status = answer_without_window(brindle::parse_gui_options(
            std::vector<std::string>(argv + 1, argv + argc), UnknownArguments::LeftForToolkit))) {
        return *status;
    }
    QApplication app(argc, argv);
    // What the toolkit left of the command line must be the program's own.
    const brindle::GuiParseResult parsed = brindle::parse_gui_options(
        std::vector<std::string>(argv + 1, argv + argc), UnknownArguments::Refused);
    if (const auto status = answer_without_window(parsed)) {
        return *status;
    }
    QApplication::setApplicationName("brindle-gui");
    QApplication::setApplicationVersion(brindle::kVersion);
    // Ties the window to its desktop entry, whose icon the desktop shows for it.
    QGuiApplication::setDesktopFileName(parsed.options.station ? "org.brindle.Station"
                                                               : "org.brindle.Flasher");
    QApplication::setWindowIcon(QIcon(":/icons/org.brindle.Flasher.svg"));
    if (parsed.options.station) {
        return open_station(parsed.options, brindle::ChoiceMemory::user_file());
    }

    std::vector<brindle::PortRecord> given;
#ifdef _WIN32
    if (parsed.options.demo) {
        std::fputs("brindle-gui: --demo needs a pseudo-terminal, which Windows lacks\n", stderr);
        return 2;
    }
#else
    // The device outlives the window, which closes the device's port as it goes.
    std::optional<brindle::DemoDevice> demo;
    if (parsed.options.demo) {
        try {
            demo.emplace();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "brindle-gui: could not start the simulated device: %s\n",
                         error.what());
            return 1;
        }
        given.push_back(demo->port());
    }
#endif
    for (const std::string& path : parsed.options.ports) {
        given.push_back({path, "", "", ""});
    }
    const QString settings = brindle::ChoiceMemory::user_file();
    if (parsed.options.reset_settings && !brindle::ChoiceMemory(settings).forget()) {
        std::fprintf(stderr, "brindle-gui: could not reset the settings in %s\n",
                     qPrintable(settings));
    }
    QMainWindow root;
    brindle::FlasherWindow window(&root, brindle::Dialogs::system(),
                                  brindle::offered_ports(std::move(given), system_ports), settings);
    // Lay the window out now, so that its real size is known before it is placed.
    root.layout()->activate();
    brindle::place_on_screen(root);
    // SIGTERM stops the operation as Done does and closes the window; the engine goes with it.
    const brindle::TerminationSignal termination(&root, [&window] { window.close_for_signal(); });
    root.show();
    return QApplication::exec();
}
