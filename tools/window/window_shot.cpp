// Renders the operator window, as it opens, to a PNG file.
// Usage: brindle-window-shot OUTPUT.png
#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "brindle_gui.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QMainWindow root;
    BrindleGUI gui(&root);
    root.show();
    int status = 1;
    // Rendered from the event loop, once the shown window has had its layout.
    QTimer::singleShot(0, &root, [&] {
        status = root.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    if (status != 0) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
    }
    return status;
}
