// The station window: the tally always in view at the top, the setup, Start station, Finish and
// Stop now, and a grid of panels, one for each port from the moment it appears. It is a front end
// of the station (line/station_line.h) as brindle-flash --station is: the station decides, the
// window shows. What the station reports from its threads reaches the window through its work
// queue, so that the window never holds the station.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "line/station_line.h"
#include "ui/dialogs.h"
#include "ui/station_memory.h"
#include "ui/ui_work_queue.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace brindle {

class PortPanel;
class StationSetup;
class StationTally;

class StationWindow : public QWidget, public StationLineView {
  public:
    // The setup kept in settings_file (none: nothing is kept); version goes into every row.
    StationWindow(Dialogs dialogs, PortLister list, const QString& settings_file,
                  std::string version, const RunTiming& timing = {}, QWidget* parent = nullptr);
    ~StationWindow() override;

    StationSetup& setup() { return *setup_; }
    StationTally& tally() { return *tally_; }

    // Start station as its button runs it: refused, with the reason in an error box, while the
    // setup is not whole. True when the station started.
    bool start_station();
    // Finish: no new device; those in progress end.
    void finish_station();
    // Stop now: asks first, naming the devices it would cut, and cuts them once agreed. False
    // when the operator kept them going.
    bool stop_now();
    bool running() const { return line_ != nullptr; }
    // SIGTERM, as brindle-flash --station takes it: the first finishes, the second cuts the
    // devices in progress without asking; the window closes once the station has ended.
    void stop_for_signal();

    // The panel of port, or null while there is none.
    PortPanel* panel(const QString& port) const;
    std::vector<PortPanel*> panels() const;
    // The status line under the buttons: "Waiting for devices on ...", "Finishing 2 devices".
    QString status_text() const;

    // StationLineView, from the station's threads.
    void station_event(const station::StationEvent& event) override;
    void ports_seen(const std::vector<station::SeenPort>& ports) override;
    void record_looked(const RecordState& state) override;
    void device_log(std::size_t number, const std::string& time_of_day, const std::string& message,
                    Tone tone, bool package_step) override;
    void device_status(std::size_t number, const std::string& message, Tone tone) override;
    void device_progress(std::size_t number, const Progress& progress) override;
    // The station's DeviceEnded says the end, with the record's row written.
    void device_result(std::size_t, const PortResult&) override {}
    void station_ended(const std::string& failure) override;

  protected:
    // Closing the window this one is in, while devices are in progress, asks as Stop now does.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The panels flow into as many columns as fit.
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Device {
        QString port;
        std::chrono::steady_clock::time_point started;
    };

    void show_event(const station::StationEvent& event);
    // The ports present, each with what tells its adapter.
    void show_ports(const std::vector<std::pair<QString, QString>>& present);
    PortPanel* add_panel(const QString& port, const QString& identity = {});
    void remove_panel(const QString& port);
    void lay_out_panels();
    void show_progress();
    void tick();
    void say(const QString& text, Tone tone);
    void offer_controls();
    // The ports of the devices in progress, for Stop now's question.
    QStringList in_progress() const;

    Dialogs dialogs_;
    PortLister list_;
    StationMemory memory_;
    const std::string version_;
    const RunTiming timing_;
    StationTally* tally_;
    StationSetup* setup_;
    QPushButton* start_btn_;
    QPushButton* finish_btn_;
    QPushButton* stop_btn_;
    QLabel* status_label_;
    QLabel* summary_label_;  // the setup in a line, in its place while the station runs
    QScrollArea* panels_area_;
    QWidget* panels_widget_;
    QGridLayout* panels_grid_;
    QTimer* tick_timer_;
    QPointer<QWidget> watched_window_;  // whose closing asks first

    // The window's thread only.
    std::map<QString, PortPanel*> panels_;  // by port, in the order first seen
    std::vector<QString> panel_order_;
    std::map<std::size_t, Device> devices_;  // in progress, by number
    bool finishing_ = false;
    std::size_t torn_said_ = 0;  // torn rows of the record already said
    bool close_when_ended_ = false;

    // The station's thread only: the ports as the last look found them, so that the window hears
    // of a change only.
    std::vector<std::string> seen_;

    // Progress from the devices' threads, shown at most once per turn of the event loop: the
    // line never waits for a repaint.
    std::mutex progress_mutex_;
    std::map<std::size_t, Progress> progress_;
    bool progress_posted_ = false;

    // What the station's threads report, carried out on the window's thread in their order.
    UiWorkQueue work_;

    // Last, so that it goes first, while the window it reports to and its queue still exist.
    std::unique_ptr<StationLine> line_;
};

}  // namespace brindle
