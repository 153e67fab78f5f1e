// The operator's choices kept from one start of the window to the next: port, rate, firmware file
// and operation, in an INI file of the user's configuration.
#pragma once

#include <QString>

namespace brindle {

struct RememberedChoices {
    QString port;        // the port's name, "/dev/ttyUSB0"
    int rate = 0;        // one of the window's rates, or 0 for the default
    QString file;        // the firmware path as last chosen or typed
    bool reset = false;  // Factory Reset rather than Flash Firmware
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

    // What was kept, each choice checked: a rate the window does not offer reads as 0.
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
