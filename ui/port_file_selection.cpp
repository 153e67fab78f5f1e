// The choice of serial port and firmware file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <exception>

#include "brindle_gui.h"
#include "engine/file_bytes.h"
#include "engine/text_format.h"

void BrindleGUI::refresh_ports() {
    try {
        const std::vector<brindle::PortRecord> ports = list_ports();
        port_combo->clear();
        // Each text keeps its port's name: a text need not show where the name ends.
        for (const brindle::PortRecord& port : ports) {
            port_combo->addItem(QString::fromStdString(brindle::port_choice_text(port)),
                                QString::fromStdString(port.name));
        }
        if (ports.empty()) {
            port_info_label->setText("No serial ports found");
            log("No serial ports detected", "red");
            return;
        }
        port_combo->setCurrentIndex(0);
        update_port_info(ports.front());
        log("Found " + std::to_string(ports.size()) + " serial port(s)", "blue");
    } catch (const std::exception& error) {
        log(std::string("Error scanning serial ports: ") + error.what(), "red");
        port_info_label->setText("Error scanning ports");
    }
}

void BrindleGUI::update_port_info(const brindle::PortRecord& port) {
    try {
        port_info_label->setText(QString::fromStdString(brindle::port_info_line(port)));
    } catch (const std::exception&) {
        port_info_label->setText("Port info unavailable");
    }
}

void BrindleGUI::browse_file() {
    // "*", not "*.*": on Linux and macOS "*.*" would hide a file without a dot in its name.
    const QString path =
        dialogs.open_file(root, "Select Firmware File", "Binary files (*.bin);;All files (*)");
    if (path.isEmpty()) {
        return;
    }
    file_entry->setText(path);
    update_file_info(path);
}

void BrindleGUI::update_file_info(const QString& filename) {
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
            file_info_label->setText("Error reading file info");
            log("File error: " + path + ": " + problem, "red");
            return;
        }
        file_info_label->setText(QString::fromStdString(brindle::file_name_of(path)) + " (" +
                                 QString::fromStdString(brindle::with_thousands(status.size)) +
                                 " bytes)");
        if (status.size == 0) {
            log("Warning: Selected file is empty", "orange");
        } else if (status.size < 256) {
            log("Warning: File seems very small for firmware", "orange");
        }
    } catch (const std::exception& error) {
        file_info_label->setText("Error reading file info");
        log("File error: " + path + ": " + error.what(), "red");
    }
}
