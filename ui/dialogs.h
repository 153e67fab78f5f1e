// What the window asks of the system beyond its own widgets: modal dialogs and the serial ports.
// The defaults are the real ones; tests put their own in place so that nothing waits for an
// operator.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "port/port_choice.h"

class QWidget;

namespace brindle {

struct Dialogs {
    // A modal message box.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> message;
    // An open-file dialog; filters as "Binary files (*.bin);;All files (*)". Returns the chosen
    // path, or an empty text when the operator cancels.
    std::function<QString(QWidget* parent, const QString& title, const QString& filters)> open_file;
    // A question with two answers: accept (the button's text) or Cancel. True when accepted.
    std::function<bool(QWidget* parent, const QString& title, const QString& text,
                       const QString& accept)>
        confirm;
    // A save-file dialog starting at the suggested name. Returns the chosen path, or an empty
    // text when the operator cancels.
    std::function<QString(QWidget* parent, const QString& title, const QString& suggested,
                          const QString& filters)>
        save_file;
    // Asks the desktop to draw the operator's eye to the window (a blinking task-bar entry).
    std::function<void(QWidget* window)> attention;

    static Dialogs system();
};

// Lists the serial ports in the system's order; throws std::exception when it cannot.
using PortLister = std::function<std::vector<brindle::PortRecord>()>;

}  // namespace brindle
