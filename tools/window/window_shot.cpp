// Renders the operator window to a PNG file: as it opens, or after a whole flash of a 1000-byte
// image into the simulated device, driven through the window's own controls with the engine's
// real timings.
// Usage: brindle-window-shot [--after-flash] OUTPUT.png
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "brindle_gui.h"
#include "tools/devsim/simulated_device.h"

namespace {

using namespace std::chrono_literals;

// A flash of 1000 bytes takes a few seconds; this only ends a run whose flash never finishes.
constexpr auto kFlashDeadline = 60s;
constexpr int kImageSize = 1000;

bool save(QMainWindow& root, const char* output) {
    if (!root.grab().save(QString::fromLocal8Bit(output), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", output);
        return false;
    }
    return true;
}

// The window as it opens, rendered once the shown window has had its layout.
int shoot_as_opened(const char* output) {
    QMainWindow root;
    BrindleGUI gui(&root);
    root.show();
    int status = 1;
    QTimer::singleShot(0, &root, [&] {
        status = save(root, output) ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}

// The flash goes as an operator's does: the only port offered is the simulated device (the
// system does not list pseudo-terminals), Browse picks the image, Start runs the operation.
int shoot_after_flash(const char* output) {
    QTemporaryDir dir;
    const QString image_path = dir.filePath("firmware.bin");
    QFile image(image_path);
    QByteArray bytes(kImageSize, '\0');
    for (int i = 0; i < kImageSize; ++i) {
        bytes[i] = static_cast<char>(i * 13 + i / 256);
    }
    if (!dir.isValid() || !image.open(QIODevice::WriteOnly) || image.write(bytes) != kImageSize) {
        std::fprintf(stderr, "could not write the image to %s\n", qPrintable(image_path));
        return 1;
    }
    image.close();

    // The device outlives the window, which closes its port when it goes.
    std::optional<brindle::devsim::SimulatedDevice> device;
    try {
        device.emplace(brindle::devsim::Faults{.line_rate = true});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no simulated device: %s\n", error.what());
        return 1;
    }
    const std::string port = device->port_path();

    QMainWindow root;
    Dialogs dialogs{
        [](QWidget*, const QString& title, const QString& text) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        },
        [image_path](QWidget*, const QString&, const QString&) { return image_path; },
    };
    BrindleGUI gui(&root, std::move(dialogs), [port] {
        return std::vector<brindle::PortRecord>{{port, "Simulated bootloader", "", ""}};
    });
    root.show();

    auto* log = root.findChild<QPlainTextEdit*>("log_text");
    auto* start = root.findChild<QPushButton*>("start_btn");
    auto* browse = root.findChild<QPushButton*>("browse_btn");

    int status = 1;
    const auto deadline = std::chrono::steady_clock::now() + kFlashDeadline;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &root, [&] {
        const bool finished =
            log->toPlainText().contains("Serial port closed") && start->isEnabled();
        if (finished) {
            const std::vector<std::uint8_t> installed = device->updated_image();
            if (QByteArray(reinterpret_cast<const char*>(installed.data()),
                           static_cast<qsizetype>(installed.size())) != bytes) {
                std::fprintf(stderr,
                             "the image the device installed differs from the file; log:\n%s\n",
                             qPrintable(log->toPlainText()));
            } else {
                status = save(root, output) ? 0 : 1;
            }
        } else if (std::chrono::steady_clock::now() < deadline) {
            return;
        } else {
            std::fprintf(stderr, "the flash did not finish within %lld s; log:\n%s\n",
                         static_cast<long long>(kFlashDeadline.count()),
                         qPrintable(log->toPlainText()));
        }
        poll.stop();
        QApplication::quit();
    });
    QTimer::singleShot(0, &root, [&] {
        browse->click();
        start->click();
        poll.start();
    });
    QApplication::exec();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool after_flash = argc == 3 && std::string(argv[1]) == "--after-flash";
    if (argc != 2 && !after_flash) {
        std::fprintf(stderr, "usage: %s [--after-flash] OUTPUT.png\n", argv[0]);
        return 2;
    }
    return after_flash ? shoot_after_flash(argv[2]) : shoot_as_opened(argv[1]);
}
