// The operator's choices: the serial port, the line rate, the firmware file and the operation, as
// the controls set them and as the engine reads them from any thread.
#pragma once

#include <QObject>
#include <QString>
#include <mutex>
#include <string>

#include "engine/front_end.h"
#include "engine/port_choice.h"
#include "protocol/line_rates.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/operator_display.h"

class PortFileSelection : public QObject, public brindle::ChoiceSource {
  public:
    // window, display and dialogs must outlive this. Lists the ports at once.
    PortFileSelection(MainWindow& window, OperatorDisplay& display, const Dialogs& dialogs,
                      PortLister list_ports);

    brindle::OperatorChoices choices() const override;
    // The operator chose a factory reset rather than a flash.
    bool reset_chosen() const;

    // Handlers of the controls; UI thread.
    void on_operation_change();
    void refresh_ports();
    void update_port_info(const brindle::PortRecord& port);
    void browse_file();
    void update_file_info(const QString& filename);

  private:
    MainWindow& window_;
    OperatorDisplay& display_;
    const Dialogs& dialogs_;
    PortLister list_ports_;

    // Written from the controls' signals, read by the worker thread.
    mutable std::mutex mutex_;
    std::string port_;
    std::string port_name_;  // the listed port behind port_'s text
    std::string rate_ = std::to_string(brindle::DEFAULT_RATE);
    std::string firmware_path_;
    bool reset_ = false;
};
