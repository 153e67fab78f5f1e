#include "ui/done_question.h"

#include <QMessageBox>
#include <QPushButton>

#include "base/file_bytes.h"
#include "base/text_format.h"

namespace brindle {

DoneQuestion::DoneQuestion(QWidget* parent, std::function<void()> stop)
    : parent_(parent), stop_(std::move(stop)) {}

QString DoneQuestion::text(const OperationRecord& record) {
    const std::string name = file_name_of(record.file);
    const std::string how_far =
        record.reached.all_acknowledged
            ? "All " + with_thousands(record.image_bytes) +
                  " bytes are acknowledged; the device has not yet confirmed the install."
            : "Package " + std::to_string(record.package) + " of " +
                  std::to_string(record.package_count) +
                  " is being sent: " + with_thousands(record.bytes_acknowledged) + " of " +
                  with_thousands(record.image_bytes) + " bytes acknowledged.";
    return QString::fromStdString("Stop flashing " + name + " to " + record.port + "?\n\n" +
                                  how_far +
                                  "\n\nIf the flash stops now, the device will have no working "
                                  "firmware until it is flashed again.");
}

void DoneQuestion::ask(const OperationRecord& record) {
    if (box_) {
        box_->raise();
        box_->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, "Flash under way", text(record),
                                QMessageBox::NoButton, parent_);
    box->setObjectName("done_question");
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* go_on = box->addButton("Continue flashing", QMessageBox::RejectRole);
    go_on->setObjectName("continue_button");
    QPushButton* stop = box->addButton("Stop flashing", QMessageBox::DestructiveRole);
    stop->setObjectName("stop_button");
    box->setDefaultButton(go_on);
    box->setEscapeButton(go_on);
    box_ = box;
    stop_button_ = stop;
    connect(box, &QMessageBox::finished, this, [this, box] {
        // Answered, the box is gone: Done asks afresh. Closed by the window (the transfer no
        // longer under way) it was answered by its escape button, which stops nothing.
        box_ = nullptr;
        if (stop_button_ != nullptr && box->clickedButton() == stop_button_) {
            stop_();
        }
    });
    // Window-modal, and the event loop goes on: the engine's reports keep coming in.
    box->open();
}

void DoneQuestion::follow(const OperationRecord* running) {
    if (!box_) {
        return;
    }
    if (running == nullptr || !running->transfer_under_way()) {
        stop_button_ = nullptr;
        box_->close();
        return;
    }
    // Every event of the flash comes here; the box lays itself out again at each new text.
    const QString now = text(*running);
    if (now != box_->text()) {
        box_->setText(now);
    }
}

}  // namespace brindle
