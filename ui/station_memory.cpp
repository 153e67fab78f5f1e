/*
 * Keeps a station's setup in its own group of an INI file and lays the command line's words over
 * it. load starts from a default RunWords and replaces a part only with a value that passes its
 * check, so one bad entry does not spoil the rest. An object with an empty path touches no file:
 * load gives the defaults, while save and forget report success. given_over works on values alone
 * and takes as its first argument a setup such as load returns.
 */
#include "ui/station_memory.h"

#include <QSettings>
#include <QStringList>

namespace brindle {
namespace {

constexpr auto kGroup = "station";
// Each key must begin with the name in kGroup, as forget removes that group and nothing else.
constexpr auto kFirmware = "station/firmware";
constexpr auto kExpect = "station/expect_sha256";
constexpr auto kReset = "station/factory_reset";
constexpr auto kRate = "station/rate";
constexpr auto kPorts = "station/ports";
constexpr auto kRecord = "station/record";
constexpr auto kOperator = "station/operator";
constexpr auto kWorkOrder = "station/work_order";
constexpr auto kScanSerial = "station/scan_serial";
constexpr auto kHaltAfter = "station/halt_after";

// The operation as the file keeps it: whether it is a factory reset.
bool kept_as_reset(OperationKind operation) {
    switch (operation) {
        case OperationKind::flash:
            return false;
        case OperationKind::factory_reset:
            return true;
    }
    return false;
}

}  // namespace

StationMemory::StationMemory(QString path) : file_(std::move(path)) {}

RunWords StationMemory::load() const {
    RunWords words;
    if (file_.isEmpty()) {
        return words;
    }
    const QSettings settings(file_, QSettings::IniFormat);
    words.firmware = settings.value(kFirmware).toString().toStdString();
    const bool reset = settings.value(kReset).toBool();
    for (const OperationKind kind : kOperationKinds) {
        // Turns the kept flag back into a kind by asking which kind would be kept that way. A
        // missing key reads as false and so gives a flash.
        if (kept_as_reset(kind) == reset) {
            words.operation = kind;
            break;
        }
    }
    words.rate = LineRate::of(settings.value(kRate).toInt()).value_or(LineRate());
    for (const QString& port : settings.value(kPorts).toStringList()) {
        // A key with an empty value can read as a list of one empty string, which is no port.
        if (!port.isEmpty()) {
            words.ports.push_back(port.toStdString());
        }
    }
    words.record_file = settings.value(kRecord).toString().toStdString();
    words.operator_name = settings.value(kOperator).toString().toStdString();
    words.work_order = settings.value(kWorkOrder).toString().toStdString();
    words.scan_serial = settings.value(kScanSerial).toBool();
    bool number = false;
    const int halt_after = settings.value(kHaltAfter).toInt(&number);
    // The flag tells a kept 0 from a missing or unreadable number, which toInt also gives as 0.
    // The range is that of the setup form's spin box: 1000 is taken, 1001 leaves the default.
    if (number && halt_after >= 0 && halt_after <= 1000) {
        words.halt_after = halt_after;
    }
    const std::string digest = settings.value(kExpect).toString().toStdString();
    // Lower case only, which is how the setup form hands a digest over; one in capitals leaves the
    // default.
    if (digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos) {
        words.expect_sha256 = digest;
    }
    return words;
}

bool StationMemory::save(const RunWords& words) const {
    if (file_.isEmpty()) {
        // Keeping nothing is what an empty path asks for, so it is no failure.
        return true;
    }
    QSettings settings(file_, QSettings::IniFormat);
    settings.setValue(kFirmware, QString::fromStdString(words.firmware));
    settings.setValue(kExpect, QString::fromStdString(words.expect_sha256));
    settings.setValue(kReset, kept_as_reset(words.operation));
    settings.setValue(kRate, words.rate.baud());
    QStringList ports;
    for (const std::string& port : words.ports) {
        ports << QString::fromStdString(port);
    }
    settings.setValue(kPorts, ports);
    settings.setValue(kRecord, QString::fromStdString(words.record_file));
    settings.setValue(kOperator, QString::fromStdString(words.operator_name));
    settings.setValue(kWorkOrder, QString::fromStdString(words.work_order));
    settings.setValue(kScanSerial, words.scan_serial);
    settings.setValue(kHaltAfter, words.halt_after);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool StationMemory::forget() const {
    if (file_.isEmpty()) {
        return true;
    }
    QSettings settings(file_, QSettings::IniFormat);
    // The single-device window's choices in the same file stay.
    settings.remove(kGroup);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

RunWords given_over(RunWords remembered, const RunWords& words, const WordsGiven& given) {
    // Ports that were named replace the remembered list whole; they are not added to it.
    if (!words.ports.empty()) {
        remembered.ports = words.ports;
    }
    // words.rate holds a rate in either case, so only the flag tells a given one from the default.
    if (given.rate_given) {
        remembered.rate = words.rate;
    }
    // A reset sends no image, so the remembered firmware and its digest go.
    if (given.factory_reset) {
        remembered.operation = OperationKind::factory_reset;
        remembered.firmware.clear();
        remembered.expect_sha256.clear();
    } else if (!given.operands.empty()) {
        // Naming a file makes it a flash even where a reset was remembered.
        remembered.operation = OperationKind::flash;
        remembered.firmware = words.firmware;
    }
    for (auto [part, from] : {std::pair{&remembered.record_file, &words.record_file},
                              std::pair{&remembered.operator_name, &words.operator_name},
                              std::pair{&remembered.work_order, &words.work_order},
                              std::pair{&remembered.expect_sha256, &words.expect_sha256}}) {
        // Empty means not given, so the remembered text stays.
        if (!from->empty()) {
            *part = *from;
        }
    }
    if (given.halt_after) {
        remembered.halt_after = words.halt_after;
    }
    // The command line can switch scanning on but not off: remembered true with given false stays
    // true.
    remembered.scan_serial = remembered.scan_serial || words.scan_serial;
    return remembered;
}

}  // namespace brindle
