// The operator display: the log, the status value, the progress bar and the Packets, Current and
// Baud Rate values, and whether the controls for a new operation are offered. Any thread may
// call it; the UI thread carries the work out in call order.
#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "operation/events.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/operation_records.h"
#include "ui/ui_work_queue.h"

namespace brindle {

class OperatorDisplay : public QObject, public brindle::Display {
  public:
    // offer_controls gives the controls for a new operation back (true) or takes them away while
    // one runs (false); called on the UI thread. window and dialogs must outlive this.
    OperatorDisplay(MainWindow& window, const Dialogs& dialogs,
                    std::function<void(bool enabled)> offer_controls);

    void show(brindle::DisplayEvent event) override;
    // A modal error box titled "Error"; UI thread.
    void show_error(const std::string& message);

    void log(const std::string& message, brindle::Tone tone = brindle::Tone::plain);
    void update_status(const std::string& message, brindle::Tone tone = brindle::Tone::plain);
    void update_progress(double value);
    void set_packets(const std::string& text);
    void set_current(const std::string& text);
    void set_baud_display(const std::string& text);
    void enable_controls();
    void disable_controls();
    void clear_log();
    // A Start that did not start: the status says so, and the bar, the Packets and the Current
    // values no longer show an earlier operation's as if they were this one's.
    void show_not_started(const std::string& status, brindle::Tone tone);
    // The window shows an operation's end through its log and status; the value is kept for
    // whoever drives the window.
    std::optional<brindle::Outcome> last_outcome() const;

    // Hands work to the UI thread, behind all work handed over before it from any thread.
    void post(std::function<void()> work);

    // The operations the log holds, as the engine reported them; UI thread.
    OperationRecords& records() { return records_; }
    // Runs changed on the UI thread after each event the records take.
    void on_records_changed(std::function<void()> changed) {
        records_changed_ = std::move(changed);
    }

  private:
    // The status after an end that sets none of its own.
    void show_failure(brindle::Outcome outcome);
    void append_log_line(const QString& line, const QColor& color);

    MainWindow& window_;
    const Dialogs& dialogs_;
    std::function<void(bool)> offer_controls_;

    mutable std::mutex outcome_mutex_;
    std::optional<brindle::Outcome> outcome_;

    // UI thread.
    OperationRecords records_;
    std::function<void()> records_changed_;

    // The Packets value is the current operation's own; UI thread.
    bool packets_current_ = false;

    UiWorkQueue work_;
};

}  // namespace brindle
