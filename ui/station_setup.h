// The station window's setup: the firmware (its name, size, format and SHA-256, and whether it is
// the expected image), the operation, the rate, the ports with those that match listed live, the
// record file, operator, work order, whether to scan each unit's serial, and the halt-after count.
// It reads them into the run's words (line/run_words.h), as brindle-flash --station would have
// them, and says what keeps a station from starting with them.
#pragma once

#include <QGroupBox>
#include <QString>
#include <functional>

#include "line/run_words.h"
#include "ui/dialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace brindle {

class StationSetup : public QGroupBox {
  public:
    StationSetup(Dialogs dialogs, PortLister list, QWidget* parent = nullptr);

    // Shows words as the setup; the ports are separated by "; " in their entry.
    void show_words(const RunWords& words);
    // The words the setup holds now.
    RunWords words() const;
    // Why a station cannot start with words() (no port, no firmware, an image it cannot send or
    // other than the expected), or "".
    QString refusal() const;
    // While a station runs its setup stays as it started.
    void set_running(bool running);
    // The live list of the ports that match, as shown: "Matching now: /dev/ttyUSB0, ..." .
    QString matching_text() const;
    // Looks at the ports now, as the timer does every second.
    void look_at_ports();

  private:
    void examine_firmware();

    Dialogs dialogs_;
    PortLister list_;
    QLineEdit* firmware_entry_;
    QPushButton* browse_btn_;
    QLabel* firmware_label_;
    QComboBox* operation_combo_;
    QComboBox* rate_combo_;
    QLineEdit* ports_entry_;
    QLabel* matching_label_;
    QLineEdit* expect_entry_;
    QLineEdit* record_entry_;
    QLineEdit* operator_entry_;
    QLineEdit* work_order_entry_;
    QCheckBox* scan_serial_check_;
    QSpinBox* halt_after_spin_;
    QTimer* look_timer_;
    QString image_refusal_;  // of the firmware as last examined
};

}  // namespace brindle
