/*
 * Runs one station at a time from a window: it reads the setup, creates the StationLine that does
 * the work, and shows what that line reports. The reporting calls (station_event, ports_seen,
 * device_status and the like) touch no widget themselves; they post to work_, and the posted
 * functions change the panels, labels and devices_ on the window's thread. line_ tells whether a
 * station runs, and finishing_ whether it has been told to take no new device; offer_controls()
 * turns the two into what is visible and enabled. Closing the window goes through stop_now(),
 * which may refuse.
 */
#include "ui/station_window.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "base/overloaded.h"
#include "line/appended_file.h"
#include "ui/palette_colors.h"
#include "ui/port_panel.h"
#include "ui/station_setup.h"
#include "ui/station_tally.h"
#include "ui/wheel_guard.h"

namespace brindle {
namespace {

namespace happened = station::happened;

// A panel's least width: four abreast fit 1366 pixels, sixteen 1366x768 at scale 1.
constexpr int kPanelWidth = 300;

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The setup is built from dialogs_ and list_, not from the parameters, which have been moved from
// by then. Once the widgets are in place, the remembered words are shown, the one-second tick
// starts, and offer_controls() puts the buttons in their state for no station running.
StationWindow::StationWindow(Dialogs dialogs, PortLister list, const QString& settings_file,
                             std::string version, const RunTiming& timing, QWidget* parent)
    : QWidget(parent),
      dialogs_(std::move(dialogs)),
      list_(std::move(list)),
      memory_(settings_file),
      version_(std::move(version)),
      timing_(timing),
      tally_(new StationTally(this)),
      setup_(new StationSetup(dialogs_, list_, this)),
      start_btn_(new QPushButton("Start station", this)),
      finish_btn_(new QPushButton("Finish", this)),
      stop_btn_(new QPushButton("Stop now", this)),
      status_label_(new QLabel(this)),
      summary_label_(new QLabel(this)),
      panels_area_(new QScrollArea(this)),
      panels_widget_(new QWidget),
      panels_grid_(new QGridLayout(panels_widget_)),
      tick_timer_(new QTimer(this)) {
    setObjectName("station_window");
    setWindowTitle("Brindle Station");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tally_);
    // The setup and the panels scroll; the tally above them stays in view.
    auto* scrolled = new QWidget;
    auto* scrolled_layout = new QVBoxLayout(scrolled);
    scrolled_layout->addWidget(setup_);
    scrolled_layout->addWidget(summary_label_);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {start_btn_, finish_btn_, stop_btn_}) {
        buttons->addWidget(button);
        // In a dialog, Enter pressed in a field clicks an auto-default button; with this off,
        // ending an entry with Enter cannot start or cut a station.
        button->setAutoDefault(false);
    }
    buttons->addWidget(status_label_, 1);
    scrolled_layout->addLayout(buttons);
    scrolled_layout->addWidget(panels_widget_);
    scrolled_layout->addStretch();
    panels_area_->setWidget(scrolled);
    panels_area_->setWidgetResizable(true);
    panels_area_->setObjectName("station_scroll_area");
    layout->addWidget(panels_area_, 1);
    keep_wheel_off_choices(panels_area_);

    start_btn_->setObjectName("start_station_btn");
    start_btn_->setAccessibleName("Start station");
    finish_btn_->setObjectName("finish_btn");
    finish_btn_->setAccessibleName("Finish");
    finish_btn_->setAccessibleDescription(
        "Take no new device; the devices in progress go on to their ends");
    stop_btn_->setObjectName("stop_now_btn");
    stop_btn_->setAccessibleName("Stop now");
    stop_btn_->setAccessibleDescription("Cut the devices in progress short, after asking");
    summary_label_->setObjectName("setup_summary_label");
    summary_label_->setWordWrap(true);
    // With its width ignored by the layout, a long text such as a file path wraps instead of
    // forcing the window wider. The status label below is set the same way.
    summary_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summary_label_->hide();
    status_label_->setObjectName("station_status_label");
    status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_label_->setWordWrap(true);
    panels_widget_->setObjectName("panels_widget");

    setup_->show_words(memory_.load());
    connect(start_btn_, &QPushButton::clicked, this, [this] { start_station(); });
    connect(finish_btn_, &QPushButton::clicked, this, [this] { finish_station(); });
    connect(stop_btn_, &QPushButton::clicked, this, [this] { stop_now(); });
    connect(tick_timer_, &QTimer::timeout, this, [this] { tick(); });
    tick_timer_->start(std::chrono::seconds(1));
    offer_controls();
}

StationWindow::~StationWindow() {
    // The station's threads end before anything they report to.
    line_.reset();
}

// Returns true once a station runs, and false if one already runs, the setup refuses, or the log
// file is refused. In the last two cases line_ stays null, so the operator can correct the setup
// and start again.
bool StationWindow::start_station() {
    if (line_) {
        return false;
    }
    if (const QString refusal = setup_->refusal(); !refusal.isEmpty()) {
        say("Not started: " + refusal, Tone::error);
        dialogs_.message(this, "Error", refusal);
        return false;
    }
    // Read once and used for the memory, the station and the summary line, so that all three
    // agree. The words are saved before the station is created, and so are remembered even if its
    // log file is then refused.
    const RunWords words = setup_->words();
    memory_.save(words);
    // panels() returns a list of its own, so remove_panel() may change panels_ and panel_order_
    // while this loop runs. The name comes from the property that add_panel() sets.
    for (PortPanel* panel : panels()) {
        remove_panel(panel->property("port").toString());
    }
    devices_.clear();
    finishing_ = false;
    torn_said_ = 0;
    tally_->station_started(std::chrono::steady_clock::now(), !words.record_file.empty());
    try {
        line_ = std::make_unique<StationLine>(words, version_, list_, *this, timing_);
    } catch (const LogFileRefused& refused) {
        say(QString("Not started: ") + refused.what(), Tone::error);
        dialogs_.message(this, "Error", refused.what());
        return false;
    }
    QStringList ports;
    for (const std::string& port : words.ports) {
        ports << text_of(port);
    }
    say("Waiting for devices on " + ports.join(", "), Tone::info);
    // The setup gives its room to the panels while the station runs, and is said in a line.
    QString what = sends_image(words.operation)
                       ? setup_->findChild<QLabel*>("firmware_label")->text()
                       : QString("Factory reset");
    summary_label_->setText(
        QString("%1 at %2 baud. Record: %3. Operator: %4. Work order: %5. Halt after %6.")
            .arg(what)
            .arg(words.rate.baud())
            .arg(words.record_file.empty() ? QString("none") : text_of(words.record_file))
            .arg(words.operator_name.empty() ? QString("none") : text_of(words.operator_name))
            .arg(words.work_order.empty() ? QString("none") : text_of(words.work_order))
            .arg(words.halt_after == 0 ? QString("no count of failures")
                                       : QString("%1 failures in a row").arg(words.halt_after)));
    offer_controls();
    return true;
}

// Does nothing without a station or when it is already finishing, so a repeated call does not
// reach the line twice. Devices in progress go on; line_ stays set until station_ended() is
// handled.
void StationWindow::finish_station() {
    if (line_ && !finishing_) {
        finishing_ = true;
        line_->finish();
        offer_controls();
    }
}

// Returns false when the operator declines the question, and true otherwise, also when nothing
// runs. The close filter relies on this to decide whether the window may close. True means the
// stop was asked for, not that the station has ended. With no device in progress there is nothing
// to lose, so no question is put.
bool StationWindow::stop_now() {
    if (!line_) {
        return true;
    }
    const QStringList cut = in_progress();
    if (!cut.isEmpty()) {
        const QString question =
            QString(
                "Stop now cuts %1 short: %2. A device cut during its transfer is left "
                "without firmware until it is flashed again.")
                .arg(cut.size() == 1 ? QString("the device in progress")
                                     : QString("the %1 devices in progress").arg(cut.size()))
                .arg(cut.join(", "));
        if (!dialogs_.confirm(this, "Stop now", question, "Stop now")) {
            return false;
        }
    }
    finishing_ = true;
    line_->stop_now();
    offer_controls();
    return true;
}

// Each call goes a step further and asks nothing: with no station the window closes at once, with
// one running it finishes, and with one already finishing the devices are cut short. So after
// Finish was clicked, the first signal already cuts. close_when_ended_ leaves the closing itself
// to station_ended().
void StationWindow::stop_for_signal() {
    close_when_ended_ = true;
    if (!line_) {
        window()->close();
    } else if (!finishing_) {
        finish_station();
    } else {
        line_->stop_now();
    }
}

QStringList StationWindow::in_progress() const {
    QStringList ports;
    for (const auto& [number, device] : devices_) {
        ports << device.port;
    }
    return ports;
}

PortPanel* StationWindow::panel(const QString& port) const {
    const auto found = panels_.find(port);
    return found == panels_.end() ? nullptr : found->second;
}

// Gives the panels in the order they were added. panels_ and panel_order_ must hold the same
// ports, since at() throws for a port that is in the order but not in the map.
std::vector<PortPanel*> StationWindow::panels() const {
    std::vector<PortPanel*> all;
    for (const QString& port : panel_order_) {
        all.push_back(panels_.at(port));
    }
    return all;
}

QString StationWindow::status_text() const {
    return status_label_->text();
}

// The lambda holds its own copy of the event, because it runs after this call has returned and the
// caller's reference may be gone. The other reporting calls copy for the same reason.
void StationWindow::station_event(const station::StationEvent& event) {
    work_.post([this, event] { show_event(event); });
}

void StationWindow::ports_seen(const std::vector<station::SeenPort>& ports) {
    std::vector<std::string> present;
    for (const station::SeenPort& port : ports) {
        present.push_back(port.name);
    }
    // Just the names are compared, in their order, so an unchanged list costs neither the lookups
    // below nor a post to the window. seen_ is used here on the reporting side, not by the posted
    // functions.
    if (present == seen_) {
        return;
    }
    seen_ = present;
    // What tells the adapter, looked up here rather than on the window's thread: the device a
    // link leads to, and the USB serial number where the system names one.
    std::vector<std::pair<QString, QString>> shown;
    for (const station::SeenPort& port : ports) {
        std::error_code error;
        // The overload with an error code does not throw when the port vanishes between being
        // listed and being looked up; the panel then simply shows no device. A name that is
        // already the real path, such as /dev/ttyUSB0, is not repeated as its own identity.
        const std::filesystem::path device = std::filesystem::canonical(port.name, error);
        QStringList identity;
        if (!error && device.string() != port.name) {
            identity << QString::fromStdString(device.string());
        }
        if (!port.usb_serial.empty()) {
            identity << "USB serial " + text_of(port.usb_serial);
        }
        shown.emplace_back(text_of(port.name), identity.join(", "));
    }
    work_.post([this, shown] { show_ports(shown); });
}

void StationWindow::record_looked(const RecordState& state) {
    work_.post([this, state] {
        tally_->show_record(state);
        // A torn last row, left by a crash or a full disk, is said once for each.
        if (state.torn > torn_said_) {
            torn_said_ = state.torn;
            say("The record file ended in a torn row (a crash or a full disk left it); it was "
                "closed with a line end before the next row",
                Tone::warning);
        }
    });
}

void StationWindow::device_log(std::size_t number, const std::string&, const std::string& message,
                               Tone tone, bool) {
    // A panel has room for the status; only a failure's own words are worth its space.
    if (tells_of_failure(tone)) {
        device_status(number, message, tone);
    }
}

// The device and its panel are looked up when the posted function runs, not here: devices_ belongs
// to the window's thread, and a panel pointer taken early could be deleted by then. A status for a
// device that has already ended finds no entry and is dropped.
void StationWindow::device_status(std::size_t number, const std::string& message, Tone tone) {
    work_.post([this, number, text = text_of(message), tone] {
        if (const auto found = devices_.find(number); found != devices_.end()) {
            if (PortPanel* shown = panel(found->second.port)) {
                shown->status(text, tone);
            }
        }
    });
}

// Reports can come faster than the window draws, so they are merged: the newest progress per
// device is kept, and one post stands for all until show_progress() has run. Fifty reports on
// device 3 in that time become one drawing of the fiftieth.
void StationWindow::device_progress(std::size_t number, const Progress& progress) {
    std::lock_guard lock(progress_mutex_);
    progress_[number] = progress;
    if (!progress_posted_) {
        progress_posted_ = true;
        work_.post([this] { show_progress(); });
    }
}

void StationWindow::show_progress() {
    std::map<std::size_t, Progress> latest;
    {
        // The lock is held just for the swap, so a reporting thread does not wait for drawing.
        // Clearing progress_posted_ under the same lock matters: a report arriving afterwards sees
        // false and posts again, and one arriving before is in latest.
        std::lock_guard lock(progress_mutex_);
        latest.swap(progress_);
        progress_posted_ = false;
    }
    for (const auto& [number, progress] : latest) {
        if (const auto found = devices_.find(number); found != devices_.end()) {
            if (PortPanel* shown = panel(found->second.port)) {
                shown->progress(progress);
            }
        }
    }
}

// The end is posted so that the line is not destroyed from within its own call. The handler does
// nothing if the line has gone already.
void StationWindow::station_ended(const std::string& failure) {
    work_.post([this, failure] {
        if (!line_) {
            return;
        }
        // Must come before the reset, as the line is what finishes the record and tells what is
        // wrong with it. A station failure is said in preference to a record that is not whole.
        const std::string record = line_->finish_record();
        line_.reset();
        devices_.clear();
        if (!failure.empty()) {
            say(text_of(failure), Tone::error);
        } else if (!record.empty()) {
            say("The station has ended; the record is not whole: " + text_of(record), Tone::error);
        } else {
            say("The station has ended", Tone::info);
        }
        offer_controls();
        if (close_when_ended_) {
            // line_ is null by now, so the close filter's stop_now() returns true without a
            // question and the window closes.
            window()->close();
        }
    });
}

// Handles each kind of event on the window's thread. The three that concern a port's device make
// the port's panel if it has none, since an event may come before show_ports() has listed the
// port, or after its panel was removed.
void StationWindow::show_event(const station::StationEvent& event) {
    std::visit(
        overloaded{
            [&](const happened::SerialWanted& wanted) {
                const QString port = text_of(wanted.port);
                PortPanel* shown = panel(port) != nullptr ? panel(port) : add_panel(port);
                shown->ask_serial();
                say("Scan the serial of the unit on " + port, Tone::warning);
            },
            [&](const happened::DeviceStarted& started) {
                const QString port = text_of(started.port);
                // The entry makes the port count as busy and lets later status and progress, which
                // carry just the number, find their panel. The time is that of handling the event,
                // and tick() counts from it.
                devices_[started.number] = {port, std::chrono::steady_clock::now()};
                PortPanel* shown = panel(port) != nullptr ? panel(port) : add_panel(port);
                shown->started(text_of(started.unit_serial));
            },
            [&](const happened::DeviceEnded& ended) {
                // The device stops counting as in progress, but its panel stays to show the
                // verdict until the port goes or a new station starts.
                devices_.erase(ended.number);
                const QString port = text_of(ended.port);
                PortPanel* shown = panel(port) != nullptr ? panel(port) : add_panel(port);
                shown->ended(ended.end.completed, text_of(ended.end.reason), ended.end.seconds);
            },
            [&](const happened::Finishing& finishing) {
                // Set here too, because the station can begin finishing without the Finish button
                // having been clicked; the button is then disabled by offer_controls().
                finishing_ = true;
                say(QString("Finishing: no new device; %1 in progress").arg(finishing.in_progress),
                    Tone::info);
                offer_controls();
            },
            [&](const happened::Cutting& cutting) {
                say(QString("Stop now: cutting %1 short").arg(cutting.in_progress), Tone::warning);
            },
            [&](const happened::Halted& halted) {
                say("The station takes no new device: " + text_of(halted.why), Tone::error);
            },
            [&](const happened::SerialsEnded& ended) {
                say("No unit serial for " + text_of(ended.port) +
                        "; the station takes no new device",
                    Tone::error);
            },
            [&](const happened::RecordFailing& failing) {
                // An empty failure means that the record has recovered, so the same event both
                // raises the alarm and withdraws it.
                say(failing.failure.empty()
                        ? QString("The record takes rows again; the station takes new devices")
                        : "The record cannot be written: " + text_of(failing.failure) +
                              "; no new device until it can",
                    failing.failure.empty() ? Tone::info : Tone::error);
            },
            [&](const happened::Tally& tally) { tally_->show_tally(tally); },
        },
        event);
}

void StationWindow::show_ports(const std::vector<std::pair<QString, QString>>& present) {
    std::vector<QString> now;
    for (const auto& [port, identity] : present) {
        now.push_back(port);
        if (panel(port) == nullptr) {
            add_panel(port, identity);
        }
    }
    // A port gone takes its panel with it, verdict and all, unless its device is in progress.
    for (const QString& port : std::vector<QString>(panel_order_)) {
        const bool busy = std::any_of(devices_.begin(), devices_.end(), [&](const auto& device) {
            return device.second.port == port;
        });
        // A port waiting for a serial has no entry in devices_ yet, as that is made when the
        // device starts, so the busy test alone would remove the panel while the operator is being
        // asked.
        const bool waiting = panel(port)->state() == PortPanel::State::waiting_for_serial;
        if (std::find(now.begin(), now.end(), port) == now.end() && !busy && !waiting) {
            remove_panel(port);
        }
    }
}

PortPanel* StationWindow::add_panel(const QString& port, const QString& identity) {
    // The panel can outlast the station, so line_ is checked when a serial is entered, not when
    // the panel is made. The panel has no parent here; adding it to the grid in lay_out_panels()
    // gives it one.
    auto* shown = new PortPanel(port, identity, [this](const QString& serial) {
        if (line_) {
            line_->give_serial(serial.toStdString());
        }
    });
    shown->setProperty("port", port);
    panels_[port] = shown;
    panel_order_.push_back(port);
    lay_out_panels();
    return shown;
}

// A port without a panel is ignored. port must not refer to an element of panel_order_, since
// erasing shifts the elements while they are still being compared with it.
void StationWindow::remove_panel(const QString& port) {
    const auto found = panels_.find(port);
    if (found == panels_.end()) {
        return;
    }
    // Deletion waits for the event loop, so a panel can be removed while one of its own handlers
    // is still running. Until then it is taken out of the grid and hidden, so that it leaves no
    // trace on screen.
    found->second->deleteLater();
    panels_grid_->removeWidget(found->second);
    found->second->hide();
    panels_.erase(found);
    panel_order_.erase(std::remove(panel_order_.begin(), panel_order_.end(), port),
                       panel_order_.end());
    lay_out_panels();
}

void StationWindow::lay_out_panels() {
    // A viewport 1240 pixels wide gives 1240 / 300 = 4 columns, and the panel at index 5 then goes
    // to row 1, column 1. Below 300 pixels the division gives 0, and the minimum of 1 keeps the
    // divisions in the loop valid.
    const int columns = std::max(1, panels_area_->viewport()->width() / kPanelWidth);
    for (std::size_t i = 0; i < panel_order_.size(); ++i) {
        PortPanel* shown = panels_.at(panel_order_[i]);
        panels_grid_->addWidget(shown, static_cast<int>(i) / columns,
                                static_cast<int>(i) % columns);
        shown->show();
    }
}

// The number of columns depends on the width, so the panels are placed again after each resize.
void StationWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lay_out_panels();
}

void StationWindow::tick() {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [number, device] : devices_) {
        if (PortPanel* shown = panel(device.port)) {
            shown->tick(std::chrono::duration<double>(now - device.started).count());
        }
    }
    // Once the station has ended the tally is left alone, so the hourly rate stays as last shown
    // instead of sinking with time.
    if (line_) {
        tally_->refresh();
    }
}

// Replaces the previous status, colour included: a tone without a valid colour clears the style
// sheet, so that red from an earlier error does not stay on a plain message.
void StationWindow::say(const QString& text, Tone tone) {
    status_label_->setText(text);
    const QColor color = text_color(tone_color(tone), palette().color(backgroundRole()));
    status_label_->setStyleSheet(color.isValid() ? "color: " + color.name() : QString());
    status_label_->setAccessibleName(text);
}

// To be called after line_ or finishing_ changes, as nothing else updates the buttons. Stop now
// stays enabled while the station finishes, so a slow device can still be cut short; the setup and
// its one-line summary take turns being visible.
void StationWindow::offer_controls() {
    const bool running = line_ != nullptr;
    setup_->set_running(running);
    setup_->setVisible(!running);
    summary_label_->setVisible(running);
    start_btn_->setEnabled(!running);
    finish_btn_->setEnabled(running && !finishing_);
    stop_btn_->setEnabled(running);
}

// The close event goes to the top-level window, which may be a parent of this widget and is not
// settled at construction. It is therefore looked up on each show, and the filter moves along if
// the widget now sits in another window.
void StationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (watched_window_ != window()) {
        if (watched_window_ != nullptr) {
            watched_window_->removeEventFilter(this);
        }
        watched_window_ = window();
        watched_window_->installEventFilter(this);
    }
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event) {
    // stop_now() must stay last in the condition: it may ask a question and cut devices, which has
    // to happen for a close of the watched window and for no other event. Returning true when the
    // operator declines keeps the event from the window, which then stays open.
    if (watched == watched_window_ && event->type() == QEvent::Close && !stop_now()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace brindle
