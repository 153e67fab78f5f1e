// The operator's window.
#pragma once

#include <QMainWindow>

class BrindleGUI : public QObject {
    Q_OBJECT
  public:
    explicit BrindleGUI(QMainWindow* root);

  private:
    QMainWindow* root;
};
