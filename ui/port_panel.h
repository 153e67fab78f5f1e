// One port of the station window: the port and its adapter, the unit serial field when serials
// are scanned, the progress with its packages and time left, the state in words and colour, the
// seconds, and a verdict that stays large until the device is unplugged. It shows; it decides
// nothing: the station core does (station/station.h).
#pragma once

#include <QFrame>
#include <QString>
#include <functional>

#include "line/run_output.h"
#include "operation/events.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace brindle {

class PortPanel : public QFrame {
  public:
    enum class State { settling, waiting_for_serial, flashing, passed, failed };

    // port as the station names it; identity what the system says of its adapter ("" for none).
    // serial_entered is called with each unit serial typed (or scanned) into the panel.
    PortPanel(const QString& port, const QString& identity,
              std::function<void(const QString&)> serial_entered, QWidget* parent = nullptr);

    // The device's serial is wanted: the field takes it, with the keyboard focus.
    void ask_serial();
    void started(const QString& unit_serial);
    void progress(const Progress& progress);
    // The operation's status line, or a failure's own words, in the panel's tooltip under its
    // port.
    void status(const QString& text, Tone tone);
    // The verdict, with the reason of a failure.
    void ended(bool completed, const QString& reason, double seconds);
    // Another second of the device's operation, seconds since it started.
    void tick(double seconds);

    State state() const { return state_; }
    // "dev0", the last part of the port's name, as its accessible name begins.
    QString short_name() const { return short_name_; }
    // "flashing, 40 %", "PASS, unplug to go on": what the state says in words.
    QString state_words() const;

  private:
    void show_state();

    const QString port_;
    const QString short_name_;
    State state_ = State::settling;
    int percent_ = 0;
    QString reason_;
    QLabel* port_label_;
    QLabel* identity_label_;
    QLineEdit* serial_entry_;
    QProgressBar* progress_bar_;
    QLabel* detail_label_;
    QLabel* state_label_;
    QLabel* seconds_label_;
};

}  // namespace brindle
