// A whole flash driven through the window's own controls into a simulated device on a
// pseudo-terminal that paces its replies as a real line, in the window as brindle-gui --demo
// opens it: what an operator would see and wait for.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <chrono>
#include <functional>

namespace brindle::testing {

struct WindowFlash {
    QByteArray image;
    QString rate = "115200";
    // Ends only a run whose flash never finishes.
    std::chrono::seconds deadline{60};
    // The file the operator picks: its name, and its content when that is not the image itself
    // but records that describe it.
    QString file_name = "firmware.bin";
    QByteArray file = {};
    // Answers the window's questions, as Dialogs::confirm; a question fails the run without it.
    std::function<bool(QWidget*, const QString&, const QString&, const QString&)> confirm = {};
    // Sizes and places the window on the screen as brindle-gui does, so that the screen and the
    // scale factor given to the toolkit show.
    bool placed = false;
    // Sees the window once, as it stands when the flash has sent this share of its packages.
    std::function<void(QMainWindow&)> midway = {};
    int midway_percent = 40;
};

struct WindowFlashResult {
    bool completed = false;            // the controls came back after "Serial port closed"
    bool image_matches = false;        // the device installed exactly the image
    double seconds_to_completion = 0;  // Start to "Operation completed successfully!"
    QString log;
};

// Runs the flash in a window of its own; at_end sees the window as it stands once the flash has
// finished (or the deadline passed), before it closes. Needs a QApplication.
WindowFlashResult flash_through_window(const WindowFlash& flash,
                                       const std::function<void(QMainWindow&)>& at_end);

// An image of size bytes whose bytes vary, so that a package out of place shows.
QByteArray test_image(int size);

}  // namespace brindle::testing
