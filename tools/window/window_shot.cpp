// Renders the operator window to a PNG file: as it opens, or after a whole flash of a 1000-byte
// image into the simulated device, driven through the window's own controls with the engine's
// real timings.
// Usage: brindle-window-shot [--after-flash] OUTPUT.png
#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string>

#include "brindle_gui.h"
#include "tools/window/window_flash.h"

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool after_flash = argc == 3 && std::string(argv[1]) == "--after-flash";
    if (argc != 2 && !after_flash) {
        std::fprintf(stderr, "usage: %s [--after-flash] OUTPUT.png\n", argv[0]);
        return 2;
    }
    try {
        return after_flash ? shoot_after_flash(argv[2]) : shoot_as_opened(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
