#include "ui/port_file_selection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <exception>

#include "ui/firmware_file_info.h"

namespace brindle {

PortFileSelection::PortFileSelection(MainWindow& window, OperatorDisplay& display,
                                     const Dialogs& dialogs, PortLister list_ports,
                                     const QString& settings_file)
    : window_(window), display_(display), dialogs_(dialogs), watcher_(std::move(list_ports)) {
    // Read before the first listing, which chooses a port and so writes the choices.
    brindle::RememberedChoices kept;
    if (!settings_file.isEmpty()) {
        memory_.emplace(settings_file);
        kept = memory_->load();
    }
    connect(window_.port_combo, &QComboBox::currentIndexChanged, this, [this] { port_chosen(); });
    connect(window_.baud_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        {
            std::lock_guard lock(mutex_);
            rate_ = brindle::LineRate::parse(text.toStdString());
        }
        remember();
    });
    connect(window_.file_entry, &QLineEdit::textChanged, this, [this](const QString& text) {
        {
            std::lock_guard lock(mutex_);
            firmware_path_ = text.toStdString();
        }
        remember();
    });
    for (const brindle::OperationKind kind : brindle::kOperationKinds) {
        connect(window_.radio_of(kind), &QRadioButton::toggled, this, [this, kind](bool checked) {
            if (!checked) {
                return;
            }
            {
                std::lock_guard lock(mutex_);
                operation_ = kind;
            }
            remember();
        });
    }
    connect(&watcher_, &brindle::PortWatcher::changed, this, &PortFileSelection::ports_changed);
    connect(&watcher_, &brindle::PortWatcher::failed, this, [this](const QString& reason) {
        display_.log("Error scanning serial ports: " + reason.toStdString(), brindle::Tone::error);
    });
    refresh_ports();
    restore(kept);
    watcher_.start();
}

void PortFileSelection::watch_ports(bool watching) {
    watching ? watcher_.start() : watcher_.stop();
}

void PortFileSelection::show_ports(const std::vector<brindle::PortRecord>& ports) {
    QComboBox* combo = window_.port_combo;
    const brindle::PortEntries shown =
        brindle::follow_ports(ports, combo->currentData().toString());
    {
        // One change for the whole list: the choice never passes through another port.
        const QSignalBlocker quiet(combo);
        combo->clear();
        // Each text keeps its port's name: a text need not show where the name ends.
        for (const brindle::PortEntry& entry : shown.entries) {
            combo->addItem(entry.text, entry.name);
        }
        combo->setCurrentIndex(shown.chosen);
    }
    port_chosen();
}

void PortFileSelection::ports_changed(const QStringList& appeared, const QStringList& vanished) {
    show_ports(watcher_.listed());
    for (const QString& port : appeared) {
        display_.log("Serial port plugged in: " + port.toStdString(), brindle::Tone::info);
    }
    for (const QString& port : vanished) {
        display_.log("Serial port removed: " + port.toStdString(), brindle::Tone::warning);
    }
}

void PortFileSelection::port_chosen() {
    QComboBox* combo = window_.port_combo;
    const QString name = combo->currentData().toString();
    {
        // Text and name change together: the worker never reads one without the other.
        std::lock_guard lock(mutex_);
        port_ = combo->currentText().toStdString();
        port_name_ = name.toStdString();
    }
    if (!name.isEmpty()) {
        const std::vector<brindle::PortRecord>& listed = watcher_.listed();
        const auto port = std::find_if(listed.begin(), listed.end(),
                                       [&](const auto& p) { return p.name == name.toStdString(); });
        if (port != listed.end()) {
            update_port_info(*port);
        } else {
            window_.port_info_label->setText(
                name + " is not connected: plug its adapter in again or choose another port");
        }
    }
    remember();
}

void PortFileSelection::restore(const brindle::RememberedChoices& kept) {
    // A port no longer listed is not offered back: the system's first port is chosen, as always.
    if (const int listed = window_.port_combo->findData(kept.port); listed >= 0) {
        window_.port_combo->setCurrentIndex(listed);
    }
    if (kept.rate) {
        window_.baud_combo->setCurrentText(QString::fromStdString(kept.rate->text()));
    }
    if (!kept.file.isEmpty()) {
        choose_file(kept.file);
    }
    window_.radio_of(kept.operation)->setChecked(true);
    window_.show_operation(kept.operation);
}

void PortFileSelection::remember() {
    if (!memory_) {
        return;
    }
    const brindle::OperatorChoices now = choices();
    const bool kept = memory_->save({QString::fromStdString(now.port()), now.rate,
                                     QString::fromStdString(now.firmware_path), now.operation});
    if (!kept && !memory_failed_) {
        memory_failed_ = true;
        display_.log(
            "Choices not kept for the next start: cannot write " + memory_->path().toStdString(),
            brindle::Tone::warning);
    }
}

brindle::OperatorChoices PortFileSelection::choices() const {
    std::lock_guard lock(mutex_);
    return {port_, rate_, firmware_path_, operation_, port_name_};
}

brindle::OperationKind PortFileSelection::operation() const {
    std::lock_guard lock(mutex_);
    return operation_;
}

void PortFileSelection::on_operation_change() {
    const brindle::OperationKind chosen = operation();
    window_.show_operation(chosen);
    display_.log(std::string("Operation mode: ") + brindle::operation_name(chosen),
                 brindle::Tone::info);
}

void PortFileSelection::refresh_ports() {
    try {
        const std::vector<brindle::PortRecord> ports = watcher_.list_now();
        show_ports(ports);
        if (ports.empty()) {
            if (window_.port_combo->count() == 0) {
                window_.port_info_label->setText("No serial ports found");
            }
            display_.log("No serial ports detected", brindle::Tone::error);
            return;
        }
        display_.log("Found " + std::to_string(ports.size()) + " serial port(s)",
                     brindle::Tone::info);
    } catch (const std::exception& error) {
        display_.log(std::string("Error scanning serial ports: ") + error.what(),
                     brindle::Tone::error);
        window_.port_info_label->setText("Error scanning ports");
    }
}

void PortFileSelection::update_port_info(const brindle::PortRecord& port) {
    try {
        window_.port_info_label->setText(QString::fromStdString(brindle::port_info_line(port)));
    } catch (const std::exception&) {
        window_.port_info_label->setText("Port info unavailable");
    }
}

void PortFileSelection::browse_file() {
    // "*", not "*.*": on Linux and macOS "*.*" would hide a file without a dot in its name.
    const QString path = dialogs_.open_file(window_.root, "Select Firmware File",
                                            "Binary files (*.bin);;All files (*)");
    if (path.isEmpty()) {
        return;
    }
    choose_file(path);
}

void PortFileSelection::update_file_info(const QString& filename) {
    examined_path_ = filename;
    const brindle::FirmwareFileInfo info = brindle::examine_firmware_file(filename.toStdString());
    window_.file_info_label->setText(info.info_line);
    if (!info.log_line.isEmpty()) {
        display_.log(info.log_line.toStdString(), info.tone);
    }
}

void PortFileSelection::check_typed_path() {
    const QString path = window_.file_entry->text();
    if (!path.isEmpty() && path != examined_path_) {
        update_file_info(path);
    }
}

void PortFileSelection::choose_file(const QString& path) {
    window_.file_entry->setText(path);
    update_file_info(path);
}

}  // namespace brindle
