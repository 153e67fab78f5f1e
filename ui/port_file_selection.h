// The operator's choices: the serial port, the line rate, the firmware file and the operation, as
// the controls set them and as Start hands them to the engine. The port choice follows the ports
// the system lists while no operation runs, and the choices are kept for the next start.
#pragma once

#include <QObject>
#include <QString>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "operation/operator_choices.h"
#include "port/port_choice.h"
#include "protocol/line_rates.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/operator_display.h"
#include "ui/port_watcher.h"
#include "ui/remembered_choices.h"

namespace brindle {

class PortFileSelection : public QObject {
  public:
    // window, display and dialogs must outlive this. Lists the ports at once, then restores the
    // choices kept in settings_file (none when it is empty) and keeps them there as they change.
    PortFileSelection(MainWindow& window, OperatorDisplay& display, const Dialogs& dialogs,
                      PortLister list_ports, const QString& settings_file);

    // Callable from any thread.
    brindle::OperatorChoices choices() const;
    // The operation chosen.
    brindle::OperationKind operation() const;

    // Handlers of the controls; UI thread.
    void on_operation_change();
    void refresh_ports();
    void update_port_info(const brindle::PortRecord& port);
    void browse_file();
    void update_file_info(const QString& filename);
    // A path typed into the entry, when the entry is left or Enter pressed; checked once.
    void check_typed_path();
    // A file dropped on the window.
    void choose_file(const QString& path);
    // Follows the system's ports (true) or holds the list still while an operation runs.
    void watch_ports(bool watching);
    // The port typed into the port choice, when it is left or Enter pressed: a listed port by its
    // name or text, or any other port (a serial server's) added ahead of the listed ones.
    void take_typed_port();

  private:
    // Offers the typed ports and then ports, keeping the chosen one (or marking it not connected)
    // unless told which to choose, and takes the choice.
    void show_ports(const std::vector<brindle::PortRecord>& ports,
                    const std::optional<QString>& choose = std::nullopt);
    void ports_changed(const QStringList& appeared, const QStringList& vanished);
    void port_chosen();
    // Offers name ahead of the listed ports, as long as the window is open, and chooses it.
    void add_typed_port(const std::string& name);
    // The offered port (typed or listed) of that name; null when none is.
    const brindle::PortRecord* listed_port(const QString& name) const;
    void restore(const brindle::RememberedChoices& kept);
    // Chooses the port of the last run again wherever its device is listed now; a port whose name
    // now belongs to another device is not chosen.
    void restore_port(const brindle::RememberedChoices& kept);
    void remember();

    MainWindow& window_;
    OperatorDisplay& display_;
    const Dialogs& dialogs_;
    brindle::PortWatcher watcher_;
    std::vector<brindle::PortRecord> typed_;    // ports typed into the choice, newest first
    std::vector<brindle::PortRecord> offered_;  // typed_, then the ports last listed
    std::optional<brindle::ChoiceMemory> memory_;
    bool memory_failed_ = false;  // said once in the log
    QString examined_path_;       // the path the file info line describes
    QString port_identity_;       // of the chosen port's device, as last listed
    // The port of the last run, not chosen because its name now belongs to another device: no
    // port is chosen until the operator chooses one, and the memory keeps it meanwhile.
    std::optional<brindle::RememberedChoices> withheld_;

    // Written from the controls' signals.
    mutable std::mutex mutex_;
    std::string port_;
    std::string port_name_;  // the listed port behind port_'s text
    // None when the choice is no offered rate.
    std::optional<brindle::LineRate> rate_ = brindle::LineRate();
    std::string firmware_path_;
    brindle::OperationKind operation_ = brindle::OperationKind::flash;
};

}  // namespace brindle
