#include "brindle_gui.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow root;
    BrindleGUI gui(&root);

    // Lay the window out now, so that its real size is known before it is centred.
    root.layout()->activate();
    const QSize screen = root.screen()->size();
    root.move(screen.width() / 2 - root.width() / 2, screen.height() / 2 - root.height() / 2);
    root.show();
    return QApplication::exec();
}
