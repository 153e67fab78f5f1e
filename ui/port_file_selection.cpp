#include "ui/port_file_selection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <exception>

#include "engine/file_bytes.h"
#include "engine/text_format.h"

PortFileSelection::PortFileSelection(MainWindow& window, OperatorDisplay& display,
                                     const Dialogs& dialogs, PortLister list_ports)
    : window_(window), display_(display), dialogs_(dialogs), list_ports_(std::move(list_ports)) {
    connect(window_.port_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // Text and name change together: the worker never reads one without the other.
        std::lock_guard lock(mutex_);
        port_ = text.toStdString();
        port_name_ = window_.port_combo->currentData().toString().toStdString();
    });
    connect(window_.baud_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        std::lock_guard lock(mutex_);
        rate_ = text.toStdString();
    });
    connect(window_.file_entry, &QLineEdit::textChanged, this, [this](const QString& text) {
        std::lock_guard lock(mutex_);
        firmware_path_ = text.toStdString();
    });
    connect(window_.reset_radio, &QRadioButton::toggled, this, [this](bool checked) {
        std::lock_guard lock(mutex_);
        reset_ = checked;
    });
    refresh_ports();
}

brindle::OperatorChoices PortFileSelection::choices() const {
    std::lock_guard lock(mutex_);
    return {port_, rate_, firmware_path_, reset_ ? "reset" : "flash", port_name_};
}

bool PortFileSelection::reset_chosen() const {
    std::lock_guard lock(mutex_);
    return reset_;
}

void PortFileSelection::on_operation_change() {
    const bool reset = reset_chosen();
    window_.show_operation(reset);
    display_.log(reset ? "Operation mode: Factory Reset" : "Operation mode: Flash Firmware",
                 brindle::Tone::info);
}

void PortFileSelection::refresh_ports() {
    try {
        const std::vector<brindle::PortRecord> ports = list_ports_();
        window_.port_combo->clear();
        // Each text keeps its port's name: a text need not show where the name ends.
        for (const brindle::PortRecord& port : ports) {
            window_.port_combo->addItem(QString::fromStdString(brindle::port_choice_text(port)),
                                        QString::fromStdString(port.name));
        }
        if (ports.empty()) {
            window_.port_info_label->setText("No serial ports found");
            display_.log("No serial ports detected", brindle::Tone::error);
            return;
        }
        window_.port_combo->setCurrentIndex(0);
        update_port_info(ports.front());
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
    window_.file_entry->setText(path);
    update_file_info(path);
}

void PortFileSelection::update_file_info(const QString& filename) {
    const std::string path = filename.toStdString();
    try {
        // Looked up without opening: a FIFO or a terminal chosen here must not be touched.
        const brindle::PathStatus status = brindle::examine_path(path);
        std::string problem;
        if (!status.readable()) {
            problem = status.reason();
        } else if (status.kind != brindle::FileKind::Regular) {
            problem = std::string("not a regular file (") + brindle::describe(status.kind) + ")";
        }
        if (!problem.empty()) {
            window_.file_info_label->setText("Error reading file info");
            display_.log("File error: " + path + ": " + problem, brindle::Tone::error);
            return;
        }
        window_.file_info_label->setText(
            QString::fromStdString(brindle::file_name_of(path)) + " (" +
            QString::fromStdString(brindle::with_thousands(status.size)) + " bytes)");
        if (status.size == 0) {
            display_.log("Warning: Selected file is empty", brindle::Tone::warning);
        } else if (status.size < 256) {
            display_.log("Warning: File seems very small for firmware", brindle::Tone::warning);
        }
    } catch (const std::exception& error) {
        window_.file_info_label->setText("Error reading file info");
        display_.log("File error: " + path + ": " + error.what(), brindle::Tone::error);
    }
}
