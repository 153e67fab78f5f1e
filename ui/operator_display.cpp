#include "ui/operator_display.h"

#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <variant>

#include "base/overloaded.h"
#include "base/text_format.h"
#include "ui/colored_text.h"
#include "ui/palette_colors.h"

namespace brindle {

OperatorDisplay::OperatorDisplay(MainWindow& window, const Dialogs& dialogs,
                                 std::function<void(bool enabled)> offer_controls)
    : window_(window), dialogs_(dialogs), offer_controls_(std::move(offer_controls)) {}

// All display and control work passes through one queue, so work handed over from the worker
// and the reader keeps its order against each other and against the UI thread's own calls.
void OperatorDisplay::post(std::function<void()> work) {
    work_.post(std::move(work));
}

void OperatorDisplay::show(brindle::DisplayEvent event) {
    namespace shown = brindle::shown;
    post([this, event] {
        records_.take(event);
        if (records_changed_) {
            records_changed_();
        }
    });
    std::visit(
        brindle::overloaded{
            [this](const shown::LogLine& line) { log(line.text, line.tone); },
            [this](const shown::Status& status) { update_status(status.text, status.tone); },
            [this](const shown::Progress& progress) { update_progress(progress.percent); },
            // The log says what was read; the package count follows.
            [](const shown::ImageLoaded&) {},
            [this](const shown::Packages& packages) {
                set_packets(brindle::packages_text(packages.index, packages.count));
            },
            [this](const shown::Offset& offset) { set_current(brindle::hex_offset(offset.bytes)); },
            [this](const shown::LineRate& rate) { set_baud_display(rate.rate.text()); },
            // The records keep how far the device came.
            [](const shown::Reached&) {},
            [this](const shown::Controls& controls) {
                controls.enabled ? enable_controls() : disable_controls();
            },
            [this](const shown::Ended& ended) {
                {
                    std::lock_guard lock(outcome_mutex_);
                    outcome_ = ended.outcome;
                }
                show_failure(ended.outcome);
            },
        },
        event);
}

void OperatorDisplay::show_failure(brindle::Outcome outcome) {
    // These two ends leave the status as the operation found it, which can read "Ready" in
    // green: the log says what failed, and the status must not contradict it.
    switch (outcome) {
        case brindle::Outcome::port_failure:
            show_not_started("Connection failed", brindle::Tone::error);
            break;
        case brindle::Outcome::file_refused:
            show_not_started("File refused", brindle::Tone::error);
            break;
        case brindle::Outcome::completed:
        case brindle::Outcome::stopped:
        case brindle::Outcome::no_answer:
        case brindle::Outcome::device_error:
        case brindle::Outcome::timed_out:
            break;
    }
}

void OperatorDisplay::show_error(const std::string& message) {
    dialogs_.message(window_.root, "Error", QString::fromStdString(message));
}

void OperatorDisplay::log(const std::string& message, brindle::Tone tone) {
    QString line =
        "[" + QTime::currentTime().toString("HH:mm:ss") + "] " + QString::fromStdString(message);
    post([this, line = std::move(line), color = brindle::tone_color(tone)] {
        append_log_line(line, color);
    });
}

void OperatorDisplay::append_log_line(const QString& line, const QColor& color) {
    QPlainTextEdit* log_text = window_.log_text;
    // Appending at the end through a cursor costs the same however long the log has grown.
    QTextCursor cursor(log_text->document());
    cursor.movePosition(QTextCursor::End);
    if (!log_text->document()->isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    // Of a message with line breaks only the last line takes the colour.
    const qsizetype last_break = line.lastIndexOf(QLatin1Char('\n'));
    if (last_break >= 0) {
        cursor.insertText(line.left(last_break + 1), QTextCharFormat());
    }
    cursor.insertText(line.mid(last_break + 1),
                      brindle::log_text_format(color, log_text->palette().color(QPalette::Base)));
    // The newest line shows even when the operator has scrolled up; the selection is kept.
    QScrollBar* scroll = log_text->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

void OperatorDisplay::clear_log() {
    post([this] {
        window_.log_text->clear();
        records_.log_cleared();
    });
    log("Log cleared", brindle::Tone::info);
}

void OperatorDisplay::update_status(const std::string& message, brindle::Tone tone) {
    post([this, text = QString::fromStdString(message), color = brindle::tone_color(tone)] {
        window_.status_label->setText(text);
        brindle::set_text_color(window_.status_label, color);
    });
}

void OperatorDisplay::update_progress(double value) {
    // The bar takes whole percents; a value outside 0 to 100 is held at the nearer end.
    const int percent = static_cast<int>(std::lround(std::clamp(value, 0.0, 100.0)));
    post([this, percent] { window_.progress_bar->setValue(percent); });
}

void OperatorDisplay::set_packets(const std::string& text) {
    post([this, text = QString::fromStdString(text)] {
        window_.packets_label->setText(text);
        packets_current_ = true;
    });
}

void OperatorDisplay::set_current(const std::string& text) {
    post([this, text = QString::fromStdString(text)] { window_.current_label->setText(text); });
}

void OperatorDisplay::set_baud_display(const std::string& text) {
    post(
        [this, text = QString::fromStdString(text)] { window_.baud_display_label->setText(text); });
}

void OperatorDisplay::enable_controls() {
    post([this] {
        packets_current_ = false;
        offer_controls_(true);
    });
}

void OperatorDisplay::disable_controls() {
    post([this] {
        packets_current_ = false;
        offer_controls_(false);
    });
}

void OperatorDisplay::show_not_started(const std::string& status, brindle::Tone tone) {
    update_status(status, tone);
    post([this] {
        window_.progress_bar->setValue(0);
        window_.current_label->setText("-");
        // A flash that read its image before its port failed shows that image's package count.
        if (!packets_current_) {
            window_.packets_label->setText("0/0");
        }
    });
}

std::optional<brindle::Outcome> OperatorDisplay::last_outcome() const {
    std::lock_guard lock(outcome_mutex_);
    return outcome_;
}

}  // namespace brindle
