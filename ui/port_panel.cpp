/*
 * Turns what the station reports about one port into a panel of labels, a serial field and a
 * progress bar. ask_serial, started and ended move state_ on, progress adds figures while it is
 * flashing, and each of them finishes in show_state, which works out words, colour and size from
 * the state. A serial entered by the operator goes out through the callback and leaves state_
 * alone: the panel waits for started to be told that flashing began. status and tick stand apart,
 * writing just the tooltip and the seconds.
 */
#include "ui/port_panel.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "base/text_format.h"
#include "ui/palette_colors.h"

namespace brindle {
namespace {

// "dev0" of "/tmp/fixtures/dev0", "COM3" of "COM3".
QString short_name_of(const QString& port) {
    const qsizetype slash = port.lastIndexOf('/');
    return slash < 0 ? port : port.mid(slash + 1);
}

// "0:12 left", "" until measured.
QString time_left(double seconds) {
    // A negative figure means that nothing has been measured yet; zero is a real time and reads
    // "0:00 left".
    if (seconds < 0) {
        return {};
    }
    // Rounded before it is split into minutes and seconds: 59.6 becomes 60 and reads "1:00 left",
    // where rounding the seconds alone would give "0:60 left".
    const auto whole = static_cast<long>(std::lround(seconds));
    return QString("%1:%2 left").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

}  // namespace

PortPanel::PortPanel(const QString& port, const QString& identity,
                     std::function<void(const QString&)> serial_entered, QWidget* parent)
    : QFrame(parent),
      port_(port),
      short_name_(short_name_of(port)),
      port_label_(new QLabel(short_name_of(port), this)),
      identity_label_(new QLabel(identity, this)),
      serial_entry_(new QLineEdit(this)),
      progress_bar_(new QProgressBar(this)),
      detail_label_(new QLabel(this)),
      state_label_(new QLabel(this)),
      seconds_label_(new QLabel(this)) {
    setObjectName("port_panel");
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(port);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    QFont bold = port_label_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    port_label_->setFont(bold);
    port_label_->setObjectName("panel_port_label");
    port_label_->setToolTip(port);
    identity_label_->setObjectName("panel_identity_label");
    // Without an identity the label is hidden, so the layout leaves no empty row for it.
    identity_label_->setVisible(!identity.isEmpty());
    // Long names are cut at the panel's edge rather than widen it; the tooltip holds them whole.
    for (QLabel* label : {port_label_, identity_label_}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    serial_entry_->setObjectName("panel_serial_entry");
    serial_entry_->setPlaceholderText("Unit serial");
    serial_entry_->setAccessibleName(short_name_ + " unit serial");
    // Stays shut and hidden until ask_serial opens it or started has a serial to show in it.
    serial_entry_->setEnabled(false);
    serial_entry_->hide();
    progress_bar_->setObjectName("panel_progress_bar");
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    // %p is the bar's placeholder for the percentage, the second % a plain sign: "40 %".
    progress_bar_->setFormat("%p %");
    detail_label_->setObjectName("panel_detail_label");
    state_label_->setObjectName("panel_state_label");
    state_label_->setWordWrap(true);
    seconds_label_->setObjectName("panel_seconds_label");
    auto* state_row = new QHBoxLayout;
    state_row->addWidget(state_label_, 1);
    state_row->addWidget(seconds_label_, 0, Qt::AlignRight | Qt::AlignBottom);
    // The list's type is spelled out because the pointers are of different widget classes, from
    // which no common type is deduced. Its order is the order from top to bottom.
    for (QWidget* part : std::initializer_list<QWidget*>{
             port_label_, identity_label_, serial_entry_, progress_bar_, detail_label_}) {
        layout->addWidget(part);
    }
    layout->addLayout(state_row);
    detail_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    state_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(serial_entry_, &QLineEdit::returnPressed, this,
            [this, serial_entered = std::move(serial_entered)] {
                const QString serial = serial_entry_->text().trimmed();
                // A Return on a blank field, or one that comes when no serial is wanted, is
                // dropped.
                if (serial.isEmpty() || state_ != State::waiting_for_serial) {
                    return;
                }
                // state_ still says waiting_for_serial here, so shutting the field is what keeps a
                // second Return from sending the serial twice. It comes before the call: if the
                // callback asks again through ask_serial, the field opened there stays open.
                serial_entry_->setEnabled(false);
                serial_entered(serial);
            });
    show_state();
}

void PortPanel::ask_serial() {
    state_ = State::waiting_for_serial;
    serial_entry_->show();
    serial_entry_->clear();
    // Must come before setFocus, since a disabled widget does not take the focus.
    serial_entry_->setEnabled(true);
    // A scanner's keystrokes land where the focus is.
    serial_entry_->setFocus(Qt::OtherFocusReason);
    show_state();
}

void PortPanel::started(const QString& unit_serial) {
    state_ = State::flashing;
    percent_ = 0;
    progress_bar_->setValue(0);
    // show_state keeps the detail it finds in the label, so an earlier verdict's "unplug to go on"
    // would otherwise stand beside "flashing".
    detail_label_->clear();
    // Without a serial the field is left as it was; with one it is shown for reading, even if it
    // was never asked for here.
    if (!unit_serial.isEmpty()) {
        serial_entry_->show();
        serial_entry_->setText(unit_serial);
        serial_entry_->setEnabled(false);
    }
    show_state();
}

void PortPanel::progress(const Progress& progress) {
    // A report that comes after the end would pull the bar back from the 100 that a pass has set.
    if (state_ != State::flashing) {
        return;
    }
    // A fraction is cut, not rounded: 99.9 shows as 99, so the bar is not full too early.
    percent_ = static_cast<int>(progress.percent);
    progress_bar_->setValue(percent_);
    QString detail;
    // Without a total there is no count to show. With package 12 of 40 and 12 seconds left the
    // detail reads "12/40 packages  0:12 left".
    if (progress.packages > 0) {
        detail = QString("%1/%2 packages")
                     .arg(QString::fromStdString(with_thousands(progress.package)))
                     .arg(QString::fromStdString(with_thousands(progress.packages)));
    }
    if (const QString left = time_left(progress.seconds_left); !left.isEmpty()) {
        detail += "  " + left;
    }
    detail_label_->setText(detail);
    show_state();
}

void PortPanel::status(const QString& text, Tone tone) {
    setToolTip(port_ + "\n" + (tells_of_failure(tone) ? "Error: " : "") + text);
}

void PortPanel::ended(bool completed, const QString& reason, double seconds) {
    state_ = completed ? State::passed : State::failed;
    reason_ = reason;
    // A failure leaves the bar where the work stopped.
    if (completed) {
        progress_bar_->setValue(100);
    }
    seconds_label_->setText(QString::fromStdString(seconds_text(seconds)) + " s");
    show_state();
}

void PortPanel::tick(double seconds) {
    // Whole seconds while it runs; its end says them to the hundredth, as the record does.
    seconds_label_->setText(QString("%1 s").arg(static_cast<long>(seconds)));
}

QString PortPanel::state_words() const {
    switch (state_) {
        case State::settling:
            return "settling";
        case State::waiting_for_serial:
            return "waiting for the serial";
        case State::flashing:
            return QString("flashing, %1 %").arg(percent_);
        case State::passed:
            return "PASS, unplug to go on";
        case State::failed:
            return "FAIL: " + reason_ + ", unplug to go on";
    }
    // Reached only with a value outside State, as each named state returns above.
    return {};
}

// Can be called repeatedly in one state with the same result. While flashing the percentage is
// left to the bar, and after a failure the reason moves to the detail, so that the large verdict
// is a single word; state_words keeps both for the accessible name.
void PortPanel::show_state() {
    Tone tone = Tone::info;
    QString text = state_words();
    bool verdict = false;
    QString detail = detail_label_->text();
    switch (state_) {
        case State::settling:
            tone = Tone::plain;
            break;
        case State::waiting_for_serial:
            tone = Tone::warning;
            break;
        case State::flashing:
            text = "flashing";
            break;
        case State::passed:
            tone = Tone::success;
            text = "PASS";
            verdict = true;
            detail = "unplug to go on";
            break;
        case State::failed:
            tone = Tone::error;
            text = "FAIL";
            verdict = true;
            detail = reason_ + "\nunplug to go on";
            break;
    }
    // Taken from the label for its other traits, but sized below from the application's font: at
    // 10 points a verdict is 30 and the next state 10 again, while scaling the label's own size
    // would grow it with each call.
    QFont font = state_label_->font();
    font.setBold(verdict);
    // Readable from two metres: the verdict at three times the text's size.
    font.setPointSizeF(QFont().pointSizeF() * (verdict ? 3.0 : 1.0));
    state_label_->setFont(font);
    state_label_->setText(text);
    const QColor color = text_color(tone_color(tone), palette().color(backgroundRole()));
    // An invalid colour empties the style sheet, so the colour of the state before does not
    // linger.
    state_label_->setStyleSheet(color.isValid() ? "color: " + color.name() : QString());
    detail_label_->setText(detail);
    detail_label_->setWordWrap(true);
    setAccessibleName(short_name_ + ": " + state_words());
}

}  // namespace brindle
