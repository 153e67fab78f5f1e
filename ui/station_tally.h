// The station window's tally, always in view at its top: completed, failed, in progress, waiting
// to be unplugged, devices per hour, and the record's rows written, in red while the record
// fails (the station then takes no new device).
#pragma once

#include <QFrame>
#include <chrono>

#include "line/record_file.h"
#include "station/station_events.h"

class QLabel;

namespace brindle {

class StationTally : public QFrame {
  public:
    explicit StationTally(QWidget* parent = nullptr);

    // The station started at started: devices per hour count from then.
    void station_started(std::chrono::steady_clock::time_point started, bool record);
    void show_tally(const station::happened::Tally& tally);
    void show_record(const RecordState& state);
    // Shows the devices per hour again, as time goes by.
    void refresh();
    // "Completed 3, failed 1, in progress 2, waiting to be unplugged 1, 42 devices per hour".
    QString text() const;

  private:
    std::chrono::steady_clock::time_point started_{};
    station::happened::Tally tally_;
    bool record_ = false;
    QLabel* counts_label_;
    QLabel* record_label_;
};

}  // namespace brindle
