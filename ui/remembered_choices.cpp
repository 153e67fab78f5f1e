#include "ui/remembered_choices.h"

#include <QSettings>

#include "protocol/line_rates.h"

namespace brindle {

namespace {

constexpr auto kPort = "choices/port";
constexpr auto kPortIdentity = "choices/port_identity";
constexpr auto kRate = "choices/rate";
constexpr auto kFile = "choices/file";
constexpr auto kOperation = "choices/operation";

}  // namespace

ChoiceMemory::ChoiceMemory(QString path) : file(std::move(path)) {}

QString ChoiceMemory::user_file() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "brindle", "brindle-gui")
        .fileName();
}

RememberedChoices ChoiceMemory::load() const {
    const QSettings settings(file, QSettings::IniFormat);
    RememberedChoices choices;
    choices.port = settings.value(kPort).toString();
    choices.port_identity = settings.value(kPortIdentity).toString();
    if (const int rate = settings.value(kRate).toInt(); is_supported_rate(rate)) {
        choices.rate = rate;
    }
    choices.file = settings.value(kFile).toString();
    choices.reset = settings.value(kOperation).toString() == "reset";
    return choices;
}

bool ChoiceMemory::save(const RememberedChoices& choices) const {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(kPort, choices.port);
    settings.setValue(kPortIdentity, choices.port_identity);
    settings.setValue(kRate, choices.rate);
    settings.setValue(kFile, choices.file);
    settings.setValue(kOperation, choices.reset ? "reset" : "flash");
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
