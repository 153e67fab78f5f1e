#include "ui/flasher_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "base/file_bytes.h"
#include "build_info.h"
#include "firmware/firmware_image.h"
#include "operation/last_resort.h"
#include "ui/file_drop.h"
#include "ui/firmware_file_info.h"
#include "ui/log_saving.h"

namespace brindle {

namespace {

// "HEX" in "the image read from the HEX file"; only a file of records is asked about.
const char* short_name(brindle::ImageFormat format) {
    switch (format) {
        case brindle::ImageFormat::intel_hex:
            return "HEX";
        case brindle::ImageFormat::srecord:
            return "S-record";
        case brindle::ImageFormat::raw:
        case brindle::ImageFormat::elf:
        case brindle::ImageFormat::zip:
        case brindle::ImageFormat::gzip:
        case brindle::ImageFormat::xz:
        case brindle::ImageFormat::seven_zip:
        case brindle::ImageFormat::tar:
        case brindle::ImageFormat::unicode_text:
            return brindle::format_name(format);
    }
    return "";
}

}  // namespace

FlasherWindow::FlasherWindow(QMainWindow* root, Dialogs dialogs, PortLister list_ports,
                             const QString& settings_file)
    : QObject(root),
      dialogs_(std::move(dialogs)),
      window_(root),
      display_(window_, dialogs_, [this](bool enabled) { offer_controls(enabled); }),
      selection_(window_, display_, dialogs_, std::move(list_ports), settings_file),
      done_question_(root, [this] { engine_.stop_flashing(); }) {
    display_.on_records_changed([this] { done_question_.follow(display_.records().running()); });
    connect_controls();
    root->installEventFilter(this);
}

void FlasherWindow::connect_controls() {
    // An exception must not leave a handler: Qt would end the program with it.
    const auto guarded = [this](auto work) {
        return [this, work] { brindle::last_resort(display_, work); };
    };
    connect(window_.refresh_btn, &QPushButton::clicked, this,
            guarded([this] { selection_.refresh_ports(); }));
    connect(window_.browse_btn, &QPushButton::clicked, this,
            guarded([this] { selection_.browse_file(); }));
    // A click on the radio button already chosen runs the handler again, as any click does.
    for (const brindle::OperationKind kind : brindle::kOperationKinds) {
        connect(window_.radio_of(kind), &QRadioButton::clicked, this,
                guarded([this] { selection_.on_operation_change(); }));
    }
    connect(window_.start_btn, &QPushButton::clicked, this, guarded([this] { start_requested(); }));
    connect(window_.stop_btn, &QPushButton::clicked, this, guarded([this] { done_requested(); }));
    connect(window_.clear_btn, &QPushButton::clicked, this,
            guarded([this] { display_.clear_log(); }));
    // Enter, or leaving the entry, checks a typed path.
    connect(window_.file_entry, &QLineEdit::editingFinished, this,
            guarded([this] { selection_.check_typed_path(); }));
    // A file is taken where the path entry would take one: for a flash, while none runs.
    auto* drop = new brindle::FileDrop(
        this, [this] { return window_.file_entry->isEnabled(); },
        [this, guarded](const QString& path) {
            guarded([this, &path] { selection_.choose_file(path); })();
        });
    drop->watch(window_.root);
    drop->watch(window_.file_entry);
    brindle::offer_log_saving(window_.log_text, guarded([this] { save_log(); }));
}

void FlasherWindow::offer_controls(bool enabled) {
    window_.show_running(!enabled);
    selection_.watch_ports(enabled);
    // Focus left on a control that was just disabled would move on to the next one, and on Done
    // or Clear Log a stray Space or Return would stop the flash half-way or clear its log. The log
    // takes no key that changes anything; Done stays a click or Alt+D away.
    if (!enabled) {
        window_.log_text->setFocus();
        return;
    }
    selection_.on_operation_change();
    window_.start_btn->setFocus();
    // The operator may be at another window, or another bench, by the end of a long flash.
    if (!window_.root->isActiveWindow()) {
        dialogs_.attention(window_.root);
    }
}

void FlasherWindow::save_log() {
    const QString suggested =
        "brindle-log-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + ".txt";
    const QString path = dialogs_.save_file(window_.root, "Save Log", suggested,
                                            "Text files (*.txt);;All files (*)");
    if (path.isEmpty()) {
        return;
    }
    QString text;
    for (const std::string& line : display_.records().head(
             std::string("brindle-gui ") + brindle::kVersion, std::chrono::system_clock::now())) {
        text += QString::fromStdString(line) + '\n';
    }
    const QString problem = brindle::write_log_file(text + window_.log_text->toPlainText(), path);
    if (problem.isEmpty()) {
        display_.log("Log saved to " + path.toStdString(), brindle::Tone::info);
    } else {
        display_.log(
            "Could not save the log to " + path.toStdString() + ": " + problem.toStdString(),
            brindle::Tone::error);
    }
}

void FlasherWindow::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    // The timer is started on the UI thread: other threads have no event loop to run one.
    display_.post([this, delay, work = std::move(work)] { QTimer::singleShot(delay, this, work); });
}

void FlasherWindow::start_requested() {
    const brindle::OperatorChoices now = selection_.choices();
    // The engine refuses what it must on its own; only a file it would convert is asked about.
    if (brindle::sends_image(now.operation) && !now.port_choice.empty() &&
        !now.firmware_path.empty()) {
        const brindle::ImageRead read = brindle::read_image(now.firmware_path, {});
        if (read.end == brindle::ImageRead::End::read && !read.summary.empty() &&
            !agreed_to_send(read, now)) {
            return;
        }
    }
    const brindle::OperationQuestion* question =
        brindle::operation_controls(now.operation).question;
    if (question != nullptr && !now.port_choice.empty() && !agreed_to(*question, now)) {
        return;
    }
    display_.records().starting(now);
    if (const auto refusal = engine_.start_flashing(now)) {
        display_.show_error(brindle::refusal_text(refusal->reason));
    }
}

bool FlasherWindow::agreed_to(const brindle::OperationQuestion& question,
                              const brindle::OperatorChoices& now) {
    const QString port = QString::fromStdString(now.port());
    if (dialogs_.confirm(window_.root, question.title, QString(question.text).arg(port),
                         question.agree)) {
        return true;
    }
    std::string cancelled = question.cancelled;
    if (const std::size_t at = cancelled.find("%1"); at != std::string::npos) {
        cancelled.replace(at, 2, now.port());
    }
    display_.log(cancelled, brindle::Tone::warning);
    display_.show_not_started("Not started", brindle::Tone::warning);
    return false;
}

void FlasherWindow::done_requested() {
    const brindle::OperationRecord* running = display_.records().running();
    // Before the first package nothing has been written, and after the install the firmware is
    // in the device: Done stops at once.
    if (running == nullptr || !running->transfer_under_way()) {
        engine_.stop_flashing();
        return;
    }
    done_question_.ask(*running);
}

bool FlasherWindow::agreed_to_send(const brindle::ImageRead& read,
                                   const brindle::OperatorChoices& now) {
    const std::string path = now.firmware_path;
    const QString name = QString::fromStdString(brindle::file_name_of(path));
    const QString kind = short_name(read.format);
    const std::string digest = brindle::file_sha256(path);
    const std::string port = now.port();
    if (agreement_.covers(digest, port)) {
        display_.log("Sending the image read from " + name.toStdString() +
                         ": agreed for this file and port before",
                     brindle::Tone::info);
        show_answer(path,
                    QString("sending its image to %1 agreed").arg(QString::fromStdString(port)));
        return true;
    }
    const QString text =
        QString("%1 holds records, not a raw image:\n%2\n\nSend the image read from the %3 file?")
            .arg(name, QString::fromStdString(read.summary), kind);
    if (!dialogs_.confirm(window_.root, "Firmware file", text,
                          QString("Send the image read from the %1 file").arg(kind))) {
        agreement_.withdraw();
        display_.log("Not started: the image read from " + name.toStdString() + " was not sent",
                     brindle::Tone::warning);
        display_.show_not_started("Not started", brindle::Tone::warning);
        show_answer(path, "its image not sent (Cancel)");
        return false;
    }
    agreement_.agree(digest, port);
    show_answer(path, QString("sending its image to %1 agreed").arg(QString::fromStdString(port)));
    return true;
}

void FlasherWindow::show_answer(const std::string& path, const QString& answer) {
    const brindle::FirmwareFileInfo info = brindle::examine_firmware_file(path);
    window_.file_info_label->setText(info.info_line + ": " + answer);
}

bool FlasherWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.root && event->type() == QEvent::Close && !close_agreed_ &&
        window_.stop_btn->isEnabled()) {
        const QString text = QString("An operation is running on %1. Stop it and close?")
                                 .arg(QString::fromStdString(selection_.choices().port()));
        if (!dialogs_.confirm(window_.root, "Operation running", text, "Stop and close")) {
            event->ignore();
            return true;
        }
        engine_.stop_flashing();
    }
    return QObject::eventFilter(watched, event);
}

void FlasherWindow::close_for_signal() {
    if (window_.stop_btn->isEnabled()) {
        engine_.stop_flashing();
    }
    close_agreed_ = true;
    window_.root->close();
}

}  // namespace brindle
