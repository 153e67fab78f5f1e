// The operator's agreement before what cannot be taken back: sending an image read from records,
// and closing the window while an operation runs.
#include <QCloseEvent>
#include <QMainWindow>
#include <QPushButton>

#include "brindle_gui.h"
#include "engine/file_bytes.h"
#include "engine/firmware_image.h"

namespace {

// "HEX" in "the image read from the HEX file".
const char* short_name(brindle::ImageFormat format) {
    return format == brindle::ImageFormat::srecord ? "S-record" : "HEX";
}

}  // namespace

void BrindleGUI::start_requested() {
    const brindle::OperatorChoices now = choices();
    // The engine refuses what it must on its own; only a file it would convert is asked about.
    if (now.operation == brindle::OperationKind::flash && !now.port_choice.empty() &&
        !now.firmware_path.empty()) {
        const brindle::ImageRead read = brindle::read_image(now.firmware_path, {});
        if (read.end == brindle::ImageRead::End::read && !read.summary.empty()) {
            const QString name = QString::fromStdString(brindle::file_name_of(now.firmware_path));
            const QString kind = short_name(read.format);
            const QString text =
                QString(
                    "%1 holds records, not a raw image:\n%2\n\nSend the image read from the "
                    "%3 file?")
                    .arg(name, QString::fromStdString(read.summary), kind);
            if (!dialogs.confirm(root, "Firmware file", text,
                                 QString("Send the image read from the %1 file").arg(kind))) {
                log("Not started: the image read from " + name.toStdString() + " was not sent",
                    "orange");
                return;
            }
        }
    }
    start_flashing();
}

bool BrindleGUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::Close && !close_agreed &&
        stop_btn->isEnabled()) {
        const QString text = QString("An operation is running on %1. Stop it and close?")
                                 .arg(QString::fromStdString(choices().port()));
        if (!dialogs.confirm(root, "Operation running", text, "Stop and close")) {
            event->ignore();
            return true;
        }
        stop_flashing();
    }
    return QObject::eventFilter(watched, event);
}

void BrindleGUI::close_for_signal() {
    if (stop_btn->isEnabled()) {
        stop_flashing();
    }
    close_agreed = true;
    root->close();
}
