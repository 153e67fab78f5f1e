/*
 * Keeps the figures of one station run and shows them in two labels, one for the devices and one
 * for the record. station_started() resets both, then show_tally() and show_record() replace what
 * each one says. The device text is built afresh by text() from the last tally and the clock, so
 * refresh() can move the hourly rate on without a new tally.
 */
#include "ui/station_tally.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/palette_colors.h"

namespace brindle {

StationTally::StationTally(QWidget* parent)
    : QFrame(parent), counts_label_(new QLabel(this)), record_label_(new QLabel(this)) {
    setObjectName("station_tally");
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    QFont font = counts_label_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    counts_label_->setFont(font);
    counts_label_->setObjectName("tally_counts_label");
    record_label_->setObjectName("tally_record_label");
    layout->addWidget(counts_label_, 1);
    layout->addWidget(record_label_);
    refresh();
}

void StationTally::station_started(std::chrono::steady_clock::time_point started, bool record) {
    started_ = started;
    tally_ = {};
    record_ = record;
    record_label_->setText(record ? "Record: 0 rows written" : "No record");
    record_label_->setStyleSheet({});
    refresh();
}

void StationTally::show_tally(const station::happened::Tally& tally) {
    tally_ = tally;
    refresh();
}

// A run without a record keeps its "No record" text, whatever state is reported. Otherwise the
// label is rebuilt whole, so a failure or a waiting count disappears with the first state that no
// longer has it.
void StationTally::show_record(const RecordState& state) {
    if (!record_) {
        return;
    }
    QString text = QString("Record: %1 rows written").arg(state.written);
    if (state.pending > 0) {
        text += QString(", %1 waiting").arg(state.pending);
    }
    if (!state.failure.empty()) {
        text += " - failing: " + QString::fromStdString(state.failure);
    }
    record_label_->setText(text);
    const QColor red = text_color(tone_color(Tone::error), palette().color(backgroundRole()));
    record_label_->setStyleSheet(state.failure.empty() ? QString() : "color: " + red.name());
    record_label_->setAccessibleName(text);
}

QString StationTally::text() const {
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    const double hours = std::chrono::duration<double, std::ratio<3600>>(elapsed).count();
    const std::size_t ended = tally_.completed + tally_.failed;
    // Failed devices count as well as completed ones: 3 completed and 1 failed after 6 minutes are
    // 4 / 0.1 = 40 an hour. Before the first start started_ is still the clock's zero point, and
    // the rate is 0 rather than a division by a meaningless time. The text drops the fraction, so
    // 34.9 reads as 34.
    const double per_hour = started_ == std::chrono::steady_clock::time_point{} || hours <= 0
                                ? 0
                                : static_cast<double>(ended) / hours;
    QString text = QString(
                       "Completed %1, failed %2, in progress %3, waiting to be unplugged %4, "
                       "%5 devices per hour")
                       .arg(tally_.completed)
                       .arg(tally_.failed)
                       .arg(tally_.in_progress)
                       .arg(tally_.waiting_to_be_unplugged)
                       .arg(static_cast<long>(per_hour));
    // A halt hides "finishing" when both are set.
    if (tally_.halted) {
        text += "; halted";
    } else if (tally_.finishing) {
        text += "; finishing";
    }
    return text;
}

void StationTally::refresh() {
    counts_label_->setText(text());
    counts_label_->setAccessibleName(text());
}

}  // namespace brindle
