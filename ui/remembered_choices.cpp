/*
 * Keeps the operator's choices as plain keys of an INI file, which each call opens anew through
 * QSettings. load puts up with missing or unknown values by falling back to defaults, so a first
 * start needs no special case.
 */
#include "ui/remembered_choices.h"

#include <QSettings>

#include "protocol/line_rates.h"

namespace brindle {

namespace {

// Each key lies under "choices/", the group that forget removes; a key outside it would survive.
constexpr auto kPort = "choices/port";
constexpr auto kPortIdentity = "choices/port_identity";
constexpr auto kRate = "choices/rate";
constexpr auto kFile = "choices/file";
constexpr auto kOperation = "choices/operation";

// The operation as the file keeps it.
const char* kept_name(OperationKind operation) {
    switch (operation) {
        case OperationKind::flash:
            return "flash";
        case OperationKind::factory_reset:
            return "reset";
    }
    return "";
}

}  // namespace

ChoiceMemory::ChoiceMemory(QString path) : file(std::move(path)) {}

QString ChoiceMemory::user_file() {
    // Built just to learn the path that the platform gives such settings.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "brindle", "brindle-gui")
        .fileName();
}

RememberedChoices ChoiceMemory::load() const {
    const QSettings settings(file, QSettings::IniFormat);
    RememberedChoices choices;
    choices.port = settings.value(kPort).toString();
    choices.port_identity = settings.value(kPortIdentity).toString();
    // toInt gives 0 for a missing or unreadable rate, the same 0 that save writes for none.
    choices.rate = LineRate::of(settings.value(kRate).toInt());
    choices.file = settings.value(kFile).toString();
    const QString operation = settings.value(kOperation).toString();
    for (const OperationKind kind : kOperationKinds) {
        if (operation == kept_name(kind)) {
            choices.operation = kind;
        }
    }
    return choices;
}

bool ChoiceMemory::save(const RememberedChoices& choices) const {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(kPort, choices.port);
    settings.setValue(kPortIdentity, choices.port_identity);
    settings.setValue(kRate, choices.rate ? choices.rate->baud() : 0);
    settings.setValue(kFile, choices.file);
    settings.setValue(kOperation, kept_name(choices.operation));
    // Writes now, so that the status below tells of this write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool ChoiceMemory::forget() const {
    QSettings settings(file, QSettings::IniFormat);
    settings.remove("choices");
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace brindle
