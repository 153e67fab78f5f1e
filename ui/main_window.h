// The window's controls and their layout. The controls belong to the QMainWindow they are built
// into; what they do is wired by the parts that hold the choices, the display and the engine.
#pragma once

#include <array>

#include "operation/operation_kind.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace brindle {

class MainWindow {
  public:
    // Builds every control into root, which must outlive this.
    explicit MainWindow(QMainWindow* root);

    // While an operation runs only Done, the rate and Clear Log are offered: nothing that changes
    // the operation, the file or the port. Otherwise all but Done. UI thread.
    void show_running(bool running);
    // The firmware file is asked for only by an operation that sends an image, and Start says
    // what it starts. UI thread.
    void show_operation(brindle::OperationKind operation);
    // The radio button that chooses operation.
    QRadioButton* radio_of(brindle::OperationKind operation) const;

    QMainWindow* const root;

    QComboBox* port_combo = nullptr;
    QPushButton* refresh_btn = nullptr;
    QComboBox* baud_combo = nullptr;
    QLabel* port_info_label = nullptr;
    QLineEdit* file_entry = nullptr;
    QPushButton* browse_btn = nullptr;
    QLabel* file_info_label = nullptr;
    // One for each kind, in the order of kOperationKinds; the first is chosen at the start.
    std::array<QRadioButton*, kOperationKinds.size()> operation_radios{};
    QPushButton* start_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_label = nullptr;
    QLabel* packets_label = nullptr;
    QLabel* current_label = nullptr;
    QLabel* baud_display_label = nullptr;
    QPlainTextEdit* log_text = nullptr;
};

}  // namespace brindle
