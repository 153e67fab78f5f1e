/*
 * Turns what the operator does with the port, rate, file and operation controls into one set of
 * choices that other threads can read, and keeps it on disk. Control signals run small handlers
 * that store the new value under mutex_ and then call remember(), which reads everything back
 * through choices() and saves it. Port lists from the watcher, from a refresh or from a typed name
 * all pass through show_ports, which rebuilds the combo box and ends in port_chosen. At
 * construction the kept choices are loaded, the handlers connected, the ports listed, the choices
 * restored, and only then does the watcher start.
 */
#include "ui/port_file_selection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <exception>

#include "port/port_factory.h"
#include "ports/device_identity.h"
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
    // editingFinished fires both on Enter and when the entry loses focus, so take_typed_port can
    // run twice for one entry; the second run finds the text equal to the chosen item's and
    // returns.
    connect(window_.port_combo->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { take_typed_port(); });
    connect(window_.baud_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        {
            // The inner block releases mutex_ before remember(), which locks it again through
            // choices(); std::mutex is not recursive, so holding it across that call would
            // deadlock. The file, operation and port handlers follow the same pattern.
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
            // Switching operations toggles two buttons, the one left and the one taken; only the
            // one now checked names the choice.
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
    // The handlers must be connected by now: restore() only sets the controls, and it is their
    // signals that carry the values into the guarded fields.
    refresh_ports();
    restore(kept);
    watcher_.start();
}

void PortFileSelection::watch_ports(bool watching) {
    watching ? watcher_.start() : watcher_.stop();
}

void PortFileSelection::show_ports(const std::vector<brindle::PortRecord>& ports,
                                   const std::optional<QString>& choose) {
    QComboBox* combo = window_.port_combo;
    // A typed port hides a listed one of the same name, so no name is offered twice: with COM9
    // typed and COM3 and COM9 listed, offered_ becomes COM9, COM3.
    offered_ = typed_;
    for (const brindle::PortRecord& port : ports) {
        if (std::none_of(typed_.begin(), typed_.end(),
                         [&](const auto& typed) { return typed.name == port.name; })) {
            offered_.push_back(port);
        }
    }
    // The chosen name is read from the combo box here, before clear() below discards it.
    const brindle::PortEntries shown =
        brindle::follow_ports(offered_, choose.value_or(combo->currentData().toString()));
    // A port half typed when the list changes stays as typed.
    const QString typing = combo->lineEdit()->hasFocus() &&
                                   combo->currentText() != combo->itemText(combo->currentIndex())
                               ? combo->currentText()
                               : QString();
    {
        // One change for the whole list: the choice never passes through another port.
        const QSignalBlocker quiet(combo);
        combo->clear();
        // Each text keeps its port's name: a text need not show where the name ends.
        for (const brindle::PortEntry& entry : shown.entries) {
            combo->addItem(entry.text, entry.name);
        }
        // While a port is withheld nothing is chosen, so a new listing cannot quietly pick one in
        // its place.
        combo->setCurrentIndex(withheld_ ? -1 : shown.chosen);
    }
    // The blocked signals did not report the new choice, so it is taken by hand. This comes before
    // the half-typed text is put back, so port_ holds the chosen item's text and not the fragment.
    port_chosen();
    if (!typing.isEmpty()) {
        combo->setEditText(typing);
    }
}

void PortFileSelection::take_typed_port() {
    QComboBox* combo = window_.port_combo;
    const QString typed = combo->currentText().trimmed();
    if (typed.isEmpty()) {
        // An emptied entry is no choice: the text of the port still chosen returns.
        combo->setEditText(combo->itemText(combo->currentIndex()));
        return;
    }
    if (typed == combo->itemText(combo->currentIndex())) {
        return;
    }
    // Both searches give -1 when nothing matches, so the larger result is a match if either found
    // one. With an item shown as "COM3 - adapter" and named COM3, typing COM3 gives -1 by text and
    // the item's index by name.
    if (const int listed = std::max(combo->findText(typed), combo->findData(typed)); listed >= 0) {
        combo->setCurrentIndex(listed);
        // When the typed name belongs to the port already chosen, the index does not change and
        // the combo box would keep the bare name; this puts the full text back.
        combo->setEditText(combo->itemText(listed));
        return;
    }
    add_typed_port(typed.toStdString());
}

void PortFileSelection::add_typed_port(const std::string& name) {
    // Typing a name again moves it to the front instead of adding it twice: B, A becomes A, B when
    // A is retyped.
    std::erase_if(typed_, [&](const brindle::PortRecord& port) { return port.name == name; });
    typed_.insert(typed_.begin(), brindle::PortRecord{name, "", "", ""});
    // A port typed is the operator's choice, over one withheld at the start.
    withheld_.reset();
    show_ports(watcher_.listed(), QString::fromStdString(name));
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
    // An index of -1 leaves withheld_ alone, because restore_port itself calls this with no port
    // chosen just after setting it.
    if (combo->currentIndex() >= 0) {
        withheld_.reset();
    }
    {
        // Text and name change together: the worker never reads one without the other.
        std::lock_guard lock(mutex_);
        port_ = combo->currentText().toStdString();
        port_name_ = name.toStdString();
    }
    if (name.isEmpty()) {
        // The identity is settled before remember() below, which saves it beside the port's name;
        // a stale one would tie the name to the wrong device at the next start.
        port_identity_.clear();
    } else if (const brindle::PortRecord* port = listed_port(name)) {
        update_port_info(*port);
        port_identity_ = QString::fromStdString(brindle::device_identity(*port));
    } else {
        // A port that vanished keeps the identity it was last listed with.
        window_.port_info_label->setText(
            name + " is not connected: plug its adapter in again or choose another port");
    }
    remember();
}

// The pointer leads into offered_ and holds only until show_ports rebuilds that list.
const brindle::PortRecord* PortFileSelection::listed_port(const QString& name) const {
    const auto port = std::find_if(offered_.begin(), offered_.end(),
                                   [&](const auto& p) { return p.name == name.toStdString(); });
    return port != offered_.end() ? &*port : nullptr;
}

void PortFileSelection::restore_port(const brindle::RememberedChoices& kept) {
    QComboBox* combo = window_.port_combo;
    if (!brindle::port_kind(kept.port.toStdString()).is_device()) {
        // A port that is no device of this computer (a server's) is never listed, and its name is
        // its identity: offered back as typed.
        add_typed_port(kept.port.toStdString());
        return;
    }
    // Without a kept identity the name is all there is to match; if it is not listed, the choice
    // made by the first listing stands.
    if (kept.port_identity.isEmpty()) {
        if (const int listed = combo->findData(kept.port); listed >= 0) {
            combo->setCurrentIndex(listed);
        }
        return;
    }
    // The device is sought by identity before its name is considered, so an adapter that moved
    // from COM3 to COM5 is chosen at COM5 and the log says so. If two ports share the identity,
    // the first in the list is taken.
    for (int i = 0; i < combo->count(); ++i) {
        const QString name = combo->itemData(i).toString();
        const brindle::PortRecord* port = listed_port(name);
        if (port != nullptr &&
            QString::fromStdString(brindle::device_identity(*port)) == kept.port_identity) {
            combo->setCurrentIndex(i);
            if (name != kept.port) {
                display_.log("The port of the last run, " + kept.port_identity.toStdString() +
                                 ", is now " + name.toStdString(),
                             brindle::Tone::info);
            }
            return;
        }
    }
    // A port no longer listed is not offered back: the system's first port stays chosen, as
    // always, under its own name.
    const brindle::PortRecord* now = listed_port(kept.port);
    if (now == nullptr) {
        return;
    }
    // Set before port_chosen() runs, since that call saves the choices and would otherwise replace
    // the last run's port with an empty one.
    withheld_ = kept;
    {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(-1);
    }
    port_chosen();
    window_.port_info_label->setText(kept.port +
                                     " now carries another device than in the last run: choose "
                                     "a port");
    display_.log("The port of the last run is not chosen: " + kept.port.toStdString() +
                     " now carries " + brindle::device_identity(*now) + ", not " +
                     kept.port_identity.toStdString(),
                 brindle::Tone::warning);
}

// Each step that changes a control saves the choices as they stand, partly restored; the later
// steps complete them, working from kept, which was loaded beforehand.
void PortFileSelection::restore(const brindle::RememberedChoices& kept) {
    restore_port(kept);
    if (kept.rate) {
        window_.baud_combo->setCurrentText(QString::fromStdString(kept.rate->text()));
    }
    if (!kept.file.isEmpty()) {
        choose_file(kept.file);
    }
    window_.radio_of(kept.operation)->setChecked(true);
    // A button that was already checked emits no toggled signal, so the window is told of the
    // operation directly.
    window_.show_operation(kept.operation);
}

void PortFileSelection::remember() {
    if (!memory_) {
        return;
    }
    const brindle::OperatorChoices now = choices();
    brindle::RememberedChoices chosen{QString::fromStdString(now.port()), now.rate,
                                      QString::fromStdString(now.firmware_path), now.operation,
                                      port_identity_};
    // The last run's port and identity are written back unchanged, so the next start makes the
    // same comparison again if the operator chooses nothing; rate, file and operation are saved as
    // they are now.
    if (withheld_) {
        chosen.port = withheld_->port;
        chosen.port_identity = withheld_->port_identity;
    }
    const bool kept = memory_->save(chosen);
    if (!kept && !memory_failed_) {
        memory_failed_ = true;
        display_.log(
            "Choices not kept for the next start: cannot write " + memory_->path().toStdString(),
            brindle::Tone::warning);
    }
}

brindle::OperatorChoices PortFileSelection::choices() const {
    // One lock covers all the fields, so the caller gets a copy in which they belong together.
    std::lock_guard lock(mutex_);
    return {port_, rate_, firmware_path_, operation_, port_name_};
}

brindle::OperationKind PortFileSelection::operation() const {
    std::lock_guard lock(mutex_);
    return operation_;
}

// Reads the stored operation, so the button's toggled handler must have run first.
void PortFileSelection::on_operation_change() {
    const brindle::OperationKind chosen = operation();
    window_.show_operation(chosen);
    display_.log(std::string("Operation mode: ") + brindle::operation_name(chosen),
                 brindle::Tone::info);
}

void PortFileSelection::refresh_ports() {
    try {
        // If the listing throws, show_ports is skipped and the ports offered before, with the
        // choice among them, stay in place.
        const std::vector<brindle::PortRecord> ports = watcher_.list_now();
        show_ports(ports);
        if (ports.empty()) {
            // The list can be empty while the combo box still offers typed ports or a chosen one
            // that vanished; the label then keeps what port_chosen wrote about that port.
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
    // "*", not "*.*": on Linux and macOS "*.*" would hide a file without a dot in its name. The
    // files of records the window reads have a filter of their own, after the first two.
    const QString path = dialogs_.open_file(
        window_.root, "Select Firmware File",
        "Binary files (*.bin);;All files (*);;Intel HEX and S-record files (*.hex *.ihex *.ihx "
        "*.srec *.s19 *.s28 *.s37 *.mot)");
    if (path.isEmpty()) {
        return;
    }
    choose_file(path);
}

void PortFileSelection::update_file_info(const QString& filename) {
    // Noted for check_typed_path, which compares the entry with it so that leaving the entry
    // unchanged does not examine and log the file again.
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
    // Changing the text fires textChanged, which stores and saves the path; the file itself is
    // examined by the next call, even when the path is the same as before.
    window_.file_entry->setText(path);
    update_file_info(path);
}

}  // namespace brindle
