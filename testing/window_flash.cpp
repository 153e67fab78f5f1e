/*
 * Writes an image to a temporary file, flashes it through a real window into a simulated device,
 * and reports what the log and the device show. A zero-delay timer picks the rate and file and
 * presses Start once the event loop runs; a repeating timer then watches the log and controls
 * until the run completes or the deadline passes, and quits the loop. Both timers' lambdas share
 * this function's locals by reference, so everything happens inside the one exec() call.
 */
#include "testing/window_flash.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/demo_device.h"
#include "ui/flasher_window.h"
#include "ui/offered_ports.h"
#include "ui/window_placement.h"

namespace brindle::testing {

QByteArray test_image(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // The cast keeps the low 8 bits. As 13 is odd, the 256 bytes of a block all differ, and i
        // / 256 shifts each block by one more: offset 0 holds 0, offset 256 holds 3328 + 1 = 3329,
        // which is 1.
        bytes[i] = static_cast<char>(i * 13 + i / 256);
    }
    return bytes;
}

WindowFlashResult flash_through_window(const WindowFlash& flash,
                                       const std::function<void(QMainWindow&)>& at_end) {
    WindowFlashResult result;
    QTemporaryDir dir;
    const QString image_path = dir.filePath(flash.file_name);
    // The picked file may hold records instead of the image, but the device's result is still
    // compared with flash.image.
    const QByteArray content = flash.file.isEmpty() ? flash.image : flash.file;
    QFile file(image_path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(content) != content.size()) {
        throw std::runtime_error("could not write the image to " + image_path.toStdString());
    }
    file.close();

    // The window as brindle-gui --demo opens it: the simulated device's port offered first. The
    // device outlives the window, which closes its port when it goes.
    const brindle::DemoDevice demo;
    const brindle::devsim::SimulatedDevice& device = demo.simulated();

    // Browse picks the image.
    QMainWindow root;
    Dialogs dialogs{
        [](QWidget*, const QString& title, const QString& text) {
            throw std::runtime_error(title.toStdString() + ": " + text.toStdString());
        },
        [image_path](QWidget*, const QString&, const QString&) { return image_path; },
        [&flash](QWidget* parent, const QString& title, const QString& text,
                 const QString& accept) -> bool {
            if (!flash.confirm) {
                throw std::runtime_error(title.toStdString() + ": " + text.toStdString());
            }
            return flash.confirm(parent, title, text, accept);
        },
        [](QWidget*, const QString&, const QString&, const QString&) { return QString(); },
        [](QWidget*) {},
    };
    FlasherWindow gui(&root, std::move(dialogs),
                      brindle::offered_ports({demo.port()}, system_ports));
    if (flash.placed) {
        root.layout()->activate();
        brindle::place_on_screen(root);
    }
    root.show();

    auto* log = root.findChild<QPlainTextEdit*>("log_text");
    auto* start = root.findChild<QPushButton*>("start_btn");
    auto* bar = root.findChild<QProgressBar*>("progress_bar");
    bool seen_midway = false;
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> completed_at;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &root, [&] {
        const QString text = log->toPlainText();
        if (flash.midway && !seen_midway && !start->isEnabled() &&
            bar->value() >= flash.midway_percent) {
            // Set before the callback runs, so that a poll firing in an event loop nested inside
            // it does not call it again.
            seen_midway = true;
            flash.midway(root);
        }
        if (!completed_at && text.contains("Operation completed successfully!")) {
            completed_at = std::chrono::steady_clock::now();
        }
        // Start is also enabled before the flash, so polling begins only after the click, and the
        // log line is required as well.
        result.completed = text.contains("Serial port closed") && start->isEnabled();
        if (result.completed || std::chrono::steady_clock::now() - started > flash.deadline) {
            poll.stop();
            QApplication::quit();
        }
    });
    // Waits for exec(), as a quit() issued before the loop runs would have no effect.
    QTimer::singleShot(0, &root, [&] {
        root.findChild<QComboBox*>("baud_combo")->setCurrentText(flash.rate);
        root.findChild<QPushButton*>("browse_btn")->click();
        start->click();
        poll.start();
    });
    QApplication::exec();

    const std::vector<std::uint8_t> installed = device.updated_image();
    result.image_matches = QByteArray(reinterpret_cast<const char*>(installed.data()),
                                      static_cast<qsizetype>(installed.size())) == flash.image;
    if (completed_at) {
        // Counted from just before the event loop starts, and seen only at a 50 ms poll, so
        // slightly long. It stays 0 when the message never appeared.
        result.seconds_to_completion =
            std::chrono::duration<double>(*completed_at - started).count();
    }
    result.log = log->toPlainText();
    at_end(root);
    return result;
}

}  // namespace brindle::testing
