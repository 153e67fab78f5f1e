/*
 * Accessible texts come from two sources: a fixed table for the general controls, and
 * operation_controls() for the controls that belong to an operation. Both go through describe(),
 * which finds the widget by object name below root. The widgets must therefore exist and carry
 * their object names before describe_controls() runs.
 */
#include "ui/control_descriptions.h"

#include <QWidget>

#include "ui/operation_controls.h"

namespace brindle {

namespace {

struct Description {
    const char* object;
    const char* name;  // none: the control's own text names it
    const char* description;
};

// The first column has to equal the widget's object name exactly, as a mismatch leaves that
// control undescribed without any error. Row order does not matter, since each row is looked up by
// itself.
constexpr Description kDescriptions[] = {
    {"heading_label", nullptr, "The tool's name and version."},
    {"subtitle_label", nullptr, "What the tool is for."},
    {"port_combo", "Serial port",
     "The serial port of the device's adapter, or a serial server's port typed as "
     "rfc2217://HOST:PORT or socket://HOST:PORT and Enter. Adapters plugged in or pulled out show "
     "here within two seconds; a chosen port that was pulled out stays chosen, marked not "
     "connected."},
    {"port_edit", "Serial port typed",
     "The chosen port's name; type a serial server's port, rfc2217://HOST:PORT or "
     "socket://HOST:PORT, and press Enter."},
    {"refresh_btn", "Refresh ports", "Lists the serial ports again, keeping the chosen port."},
    {"baud_combo", "Baud rate", "The line rate the device's bootloader expects."},
    {"port_info_label", "Port details", "What the system reports about the chosen port."},
    {"file_entry", "Firmware file",
     "Path of the firmware image to flash. Type it and press Enter, choose it with Browse, or "
     "drop the file on the window."},
    {"browse_btn", "Browse for the firmware file", "Opens a dialog to choose the firmware image."},
    {"file_info_label", "Firmware file details", "The chosen file's name, size and kind."},
    {"start_btn", "Start", "Starts the chosen operation on the chosen port."},
    {"stop_btn", "Done", "Ends the running operation at once."},
    {"clear_btn", "Clear log", "Empties the communication log."},
    {"progress_bar", "Progress", "How much of the operation is done."},
    {"status_label", "Status", "The state of the operation."},
    {"packets_label", "Packets", "Packages sent of the image's total."},
    {"current_label", "Current offset", "The image offset of the package being sent."},
    {"baud_display_label", "Line rate in use", "The rate of the running or last operation."},
    {"log_text", "Communication log",
     "Time-stamped log of the exchange with the device. Ctrl+S, or its context menu (the Menu "
     "key, Shift+F10), saves it to a file."},
};

void describe(QWidget* root, const Description& d) {
    // The search covers all descendants of root, not just its direct children. A control that is
    // absent is skipped.
    if (auto* control = root->findChild<QWidget*>(d.object)) {
        // With no name, as for heading_label, the accessible name is left untouched and only the
        // description is set.
        if (d.name != nullptr) {
            control->setAccessibleName(d.name);
        }
        control->setAccessibleDescription(d.description);
    }
}

}  // namespace

void describe_controls(QWidget* root) {
    for (const Description& d : kDescriptions) {
        describe(root, d);
    }
    // Operation controls are taken from kOperationKinds, so a kind added there is described
    // without a row in the table above. This pass runs second, so its texts would replace a table
    // row for the same object name.
    for (const OperationKind kind : kOperationKinds) {
        const OperationControls controls = operation_controls(kind);
        describe(root, {controls.object, controls.spoken_name, controls.description});
    }
}

}  // namespace brindle
