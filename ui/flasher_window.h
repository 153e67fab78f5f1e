// The operator's window as a whole: its controls, the display, the operator's choices and the
// engine that carries out what they start, wired together; and the operator's agreement before
// what cannot be taken back.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>

#include "firmware/firmware_image.h"
#include "operation/flash_engine.h"
#include "ports/system_ports.h"
#include "ui/dialogs.h"
#include "ui/done_question.h"
#include "ui/image_agreement.h"
#include "ui/main_window.h"
#include "ui/operation_controls.h"
#include "ui/operator_display.h"
#include "ui/port_file_selection.h"

class QMainWindow;

namespace brindle {

class FlasherWindow : public QObject, public brindle::FrontEndThread {
  public:
    // Builds the window into root, which owns it. The operator's choices are kept in
    // settings_file from one start to the next; with none, nothing is kept.
    explicit FlasherWindow(QMainWindow* root, Dialogs dialogs = Dialogs::system(),
                           PortLister list_ports = system_ports, const QString& settings_file = {});

    // Start as its button runs it: a firmware file that is not plainly a raw image is sent only
    // once the operator agrees. UI thread.
    void start_requested();
    // Done as its button runs it: at once, unless the flash's packages are going out and the
    // install is not yet acknowledged; then only once the operator agrees. UI thread.
    void done_requested();
    // SIGTERM: stops the operation at once, and closes the window without asking.
    void close_for_signal();

    void run_later(std::chrono::milliseconds delay, std::function<void()> work) override;

    OperatorDisplay& display() { return display_; }
    PortFileSelection& selection() { return selection_; }
    brindle::FlashEngine& engine() { return engine_; }

  protected:
    // Closing the window while an operation runs asks first.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void connect_controls();
    // Controls for a new operation (true) or Done alone while one runs (false), with the
    // keyboard focus on Start once they are back and on the log while an operation runs.
    void offer_controls(bool enabled);
    // "Save Log…" of the log's context menu, and Ctrl+S: the log after a head that says when,
    // and a line for each operation the log holds, as the engine reported it.
    void save_log();
    // An operation that asks first goes out only once the operator agrees, for the port it names.
    bool agreed_to(const brindle::OperationQuestion& question, const brindle::OperatorChoices& now);
    // Whether the image read from a file of records goes out: asked once for the file's content
    // and the port.
    bool agreed_to_send(const brindle::ImageRead& read, const brindle::OperatorChoices& now);
    // The answer, after the file info line.
    void show_answer(const std::string& path, const QString& answer);

    Dialogs dialogs_;
    MainWindow window_;
    OperatorDisplay display_;
    PortFileSelection selection_;
    bool close_agreed_ = false;  // the window closes without asking
    brindle::ImageAgreement agreement_;
    DoneQuestion done_question_;
    // Last, so that it goes first, while the parts it reports to still exist.
    brindle::FlashEngine engine_{{display_, *this}};
};

}  // namespace brindle
