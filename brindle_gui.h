// The operator's window: it builds and owns every control, holds the engine whose operations it
// carries (start_flashing, stop_flashing, ...), shows what they report, and lets the operator
// choose port, rate, file and operation.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/flash_engine.h"
#include "engine/port_choice.h"
#include "ports/system_ports.h"
#include "protocol/line_rates.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

// The window's modal dialogs. The defaults show the real ones; tests put their own in place so
// that nothing waits for an operator.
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

    static Dialogs system();
};

// Lists the serial ports in the system's order; throws std::exception when it cannot.
using PortLister = std::function<std::vector<brindle::PortRecord>()>;

class BrindleGUI : public QObject,
                   public brindle::ChoiceSource,
                   public brindle::Display,
                   public brindle::FrontEndThread {
    Q_OBJECT
  public:
    explicit BrindleGUI(QMainWindow* root, Dialogs dialogs = Dialogs::system(),
                        PortLister list_ports = system_ports);

    // Start as its button runs it: a firmware file that is not plainly a raw image is sent only
    // once the operator agrees. UI thread.
    void start_requested();
    // SIGTERM: stops the operation as Done does, and closes the window without asking.
    void close_for_signal();

    // The engine's operations, as the controls run them; UI thread.
    void start_flashing() { engine.start_flashing(); }
    void stop_flashing() { engine.stop_flashing(); }
    bool read_file(const std::string& filename) { return engine.read_file(filename); }
    std::vector<std::uint8_t> prepare_package(int package_index) {
        return engine.prepare_package(package_index);
    }
    bool connect_serial() { return engine.connect_serial(); }
    void cleanup() { engine.cleanup(); }

    // What the engine needs of the window.
    brindle::OperatorChoices choices() const override;
    void show(brindle::DisplayEvent event) override;
    void show_error(const std::string& message) override;
    void run_later(std::chrono::milliseconds delay, std::function<void()> work) override;

    // The display and the controls; any thread, carried out on the UI thread in call order.
    // Colours by name: "black" (none), "green", "red", "blue", "orange", "purple", "grey".
    void log(const std::string& message, const std::string& color = "black");
    void update_status(const std::string& message, const std::string& color = "black");
    void update_progress(double value);
    void set_packets(const std::string& text);
    void set_current(const std::string& text);
    void set_baud_display(const std::string& text);
    void enable_controls();
    void disable_controls();
    // The window shows an operation's end through its log and status; the value is kept for
    // whoever drives the window.
    std::optional<brindle::Outcome> last_outcome() const;

    // Handlers of the controls; UI thread.
    void on_operation_change();
    void clear_log();
    void refresh_ports();
    void update_port_info(const brindle::PortRecord& port);
    void browse_file();
    void update_file_info(const QString& filename);

  protected:
    // Closing the window while an operation runs asks first.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setup_ui();
    // Hands work to the UI thread, behind all work handed over before it from any thread.
    void post(std::function<void()> work);
    void run_pending_work();
    void append_log_line(const QString& line, const QString& color);
    void set_choice(std::string BrindleGUI::*var, const QString& text);

    QMainWindow* root;
    Dialogs dialogs;
    PortLister list_ports;

    // The operator's choices as the worker thread reads them; written from the controls' signals.
    mutable std::mutex choices_mutex;
    std::string port_var;
    std::string port_name_var;             // the listed port behind port_var's text
    int baud_var = brindle::DEFAULT_RATE;  // 0 when the choice is not a rate
    std::string file_var;
    brindle::OperationKind op_var = brindle::OperationKind::flash;

    mutable std::mutex outcome_mutex;
    std::optional<brindle::Outcome> outcome;

    std::mutex work_mutex;
    std::deque<std::function<void()>> pending_work;
    bool run_posted = false;

    bool close_agreed = false;  // the window closes without asking

    QComboBox* port_combo = nullptr;
    QPushButton* refresh_btn = nullptr;
    QComboBox* baud_combo = nullptr;
    QLabel* port_info_label = nullptr;
    QLineEdit* file_entry = nullptr;
    QPushButton* browse_btn = nullptr;
    QLabel* file_info_label = nullptr;
    QRadioButton* flash_radio = nullptr;
    QRadioButton* reset_radio = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_label = nullptr;
    QLabel* packets_label = nullptr;
    QLabel* current_label = nullptr;
    QLabel* baud_display_label = nullptr;
    QPlainTextEdit* log_text = nullptr;

  public:
    // Last, so that it goes first, while the controls it reports to still exist. Its state and
    // timing are reachable as engine.state, engine.image and engine.timing.
    brindle::FlashEngine engine{{*this, *this, *this}};
};
