// Renders the operator window to a PNG file: as it opens, or after a whole flash of a 1000-byte
// image into the simulated device of brindle-gui --demo, driven through the window's own controls
// with the engine's real timings; under the toolkit's light palette, or a dark one.
// Usage: brindle-window-shot [--after-flash] [--dark] OUTPUT.png
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string>

#include "brindle_gui.h"
#include "testing/window_flash.h"

namespace {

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

int shoot_after_flash(const char* output) {
    bool saved = false;
    const WindowFlashResult result = flash_through_window(
        {test_image(1000)}, [&](QMainWindow& root) { saved = save(root, output); });
    if (!result.completed || !result.image_matches) {
        std::fprintf(stderr, "the flash did not %s; log:\n%s\n",
                     result.completed ? "install the image" : "finish", qPrintable(result.log));
        return 1;
    }
    return saved ? 0 : 1;
}

// A dark desktop theme: light text on dark grey, the log darker still.
QPalette dark_palette() {
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x23, 0x23, 0x23);
    const QColor text(0xee, 0xee, 0xee);
    const QColor disabled(0x80, 0x80, 0x80);
    QPalette dark(text, window, window.lighter(130), window.darker(150), window.darker(120), text,
                  text, base, window);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, disabled);
    }
    return dark;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool after_flash = false;
    bool dark = false;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--after-flash") {
            after_flash = true;
        } else if (arg == "--dark") {
            dark = true;
        } else if (output == nullptr && !arg.starts_with("-")) {
            output = argv[i];
        } else {
            output = nullptr;
            break;
        }
    }
    if (output == nullptr) {
        std::fprintf(stderr, "usage: %s [--after-flash] [--dark] OUTPUT.png\n", argv[0]);
        return 2;
    }
    if (dark) {
        QApplication::setPalette(dark_palette());
    }
    try {
        return after_flash ? shoot_after_flash(output) : shoot_as_opened(output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
