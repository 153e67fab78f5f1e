// The operator's choices kept from one start of the window to the next: port, rate, firmware file
// and operation, in an INI file of the user's configuration.
#pragma once

#include <QString>
#include <optional>

#include "operation/operation_kind.h"
#include "protocol/line_rates.h"

namespace brindle {

struct RememberedChoices {
    QString port;                  // the port's name, "/dev/ttyUSB0"
    std::optional<LineRate> rate;  // none: the default
    QString file;                  // the firmware path as last chosen or typed
    OperationKind operation = OperationKind::flash;
    // What tells the port's device from another (ports/device_identity.h); empty when kept by a
    // version that knew ports by their names only.
    QString port_identity = {};
};

class ChoiceMemory {
  public:
    // Keeps the choices in the INI file at path.
    explicit ChoiceMemory(QString path);

    // The user's file: "~/.config/brindle/brindle-gui.ini" on Linux.
    static QString user_file();

    // What was kept, each choice checked: a rate the window does not offer reads as none, an
    // operation it does not know as a flash.
    RememberedChoices load() const;
    // False when the file cannot be written.
    bool save(const RememberedChoices& choices) const;
    // Back to the defaults: nothing remembered. False when the file cannot be written.
    bool forget() const;

    const QString& path() const { return file; }

  private:
    QString file;
};

}  // namespace brindle
