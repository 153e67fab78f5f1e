#include "brindle_gui.h"

#include <QApplication>

BrindleGUI::BrindleGUI(QMainWindow* root) : QObject(root), root(root) {
    root->setWindowTitle("Brindle GUI v1.2.5 - Merrowind");
    root->resize(850, 750);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow root;
    BrindleGUI gui(&root);
    root.show();
    return QApplication::exec();
}
