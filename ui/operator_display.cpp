// The operator display: the log, the status value, the progress bar and the Packets, Current and
// Baud Rate values. Any thread may call it; the UI thread carries the work out in call order.
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "brindle_gui.h"
#include "engine/text_format.h"
#include "ui/colored_text.h"

// All display and control work passes through one queue, so work handed over from the worker
// and the reader keeps its order against each other and against the UI thread's own calls: a
// call on the UI thread first finishes what other threads queued before it.
void BrindleGUI::post(std::function<void()> work) {
    const bool on_ui_thread = QThread::currentThread() == thread();
    {
        std::lock_guard lock(work_mutex);
        pending_work.push_back(std::move(work));
        if (!on_ui_thread) {
            if (run_posted) {
                return;
            }
            run_posted = true;
        }
    }
    if (on_ui_thread) {
        run_pending_work();
        return;
    }
    // With this object as context the queued call is dropped if the window is gone first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                std::lock_guard lock(work_mutex);
                run_posted = false;
            }
            run_pending_work();
        },
        Qt::QueuedConnection);
}

void BrindleGUI::run_pending_work() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(work_mutex);
            if (pending_work.empty()) {
                return;
            }
            work = std::move(pending_work.front());
            pending_work.pop_front();
        }
        work();
    }
}

void BrindleGUI::show(brindle::DisplayEvent event) {
    namespace shown = brindle::shown;
    std::visit(
        [this](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, shown::LogLine>) {
                log(item.text, brindle::color_name(item.tone));
            } else if constexpr (std::is_same_v<T, shown::Status>) {
                update_status(item.text, brindle::color_name(item.tone));
            } else if constexpr (std::is_same_v<T, shown::Progress>) {
                update_progress(item.percent);
            } else if constexpr (std::is_same_v<T, shown::Packages>) {
                set_packets(brindle::packages_text(item.index, item.count));
            } else if constexpr (std::is_same_v<T, shown::Offset>) {
                set_current(brindle::hex_offset(item.bytes));
            } else if constexpr (std::is_same_v<T, shown::LineRate>) {
                set_baud_display(item.text);
            } else if constexpr (std::is_same_v<T, shown::Controls>) {
                item.enabled ? enable_controls() : disable_controls();
            } else if constexpr (std::is_same_v<T, shown::Ended>) {
                std::lock_guard lock(outcome_mutex);
                outcome = item.outcome;
            }
        },
        event);
}

void BrindleGUI::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    // The timer is started on the UI thread: other threads have no event loop to run one.
    post([this, delay, work = std::move(work)] { QTimer::singleShot(delay, this, work); });
}

void BrindleGUI::log(const std::string& message, const std::string& color) {
    QString line =
        "[" + QTime::currentTime().toString("HH:mm:ss") + "] " + QString::fromStdString(message);
    post([this, line = std::move(line), color = QString::fromStdString(color)] {
        append_log_line(line, color);
    });
}

void BrindleGUI::append_log_line(const QString& line, const QString& color) {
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

void BrindleGUI::clear_log() {
    post([this] { log_text->clear(); });
    log("Log cleared", "blue");
}

void BrindleGUI::update_status(const std::string& message, const std::string& color) {
    post([this, text = QString::fromStdString(message), color = QString::fromStdString(color)] {
        status_label->setText(text);
        brindle::set_text_color(status_label, color);
    });
}

void BrindleGUI::update_progress(double value) {
    // The bar takes whole percents; a value outside 0 to 100 is held at the nearer end.
    const int percent = static_cast<int>(std::lround(std::clamp(value, 0.0, 100.0)));
    post([this, percent] { progress_bar->setValue(percent); });
}

void BrindleGUI::set_packets(const std::string& text) {
    post([this, text = QString::fromStdString(text)] { packets_label->setText(text); });
}

void BrindleGUI::set_current(const std::string& text) {
    post([this, text = QString::fromStdString(text)] { current_label->setText(text); });
}

void BrindleGUI::set_baud_display(const std::string& text) {
    post([this, text = QString::fromStdString(text)] { baud_display_label->setText(text); });
}
