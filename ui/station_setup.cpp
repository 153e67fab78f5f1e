/*
 * Presents a RunWords as a form and reads it back: show_words fills the controls, words collects
 * them, and refusal names the first thing that keeps the setup from starting. Two labels comment
 * on the entries as they stand. look_at_ports says which ports match now, on each edit and each
 * second; examine_firmware reads the image and gives its digest when an entry is finished, the
 * operation changes or a file is picked. Both work without changing what words returns.
 */
#include "ui/station_setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <exception>

#include "base/text_format.h"
#include "firmware/firmware_image.h"
#include "firmware/image_digest.h"
#include "line/expected_image.h"
#include "line/port_watch.h"
#include "ui/palette_colors.h"

namespace brindle {
namespace {

constexpr auto kLookEvery = std::chrono::seconds(1);
const QString kPortSeparator = "; ";

// Takes back what show_words joins with kPortSeparator: the split is at the semicolon alone and
// the spaces are trimmed off, so " a ;; b; " gives "a" and "b".
std::vector<std::string> ports_of(const QString& text) {
    std::vector<std::string> ports;
    for (const QString& part : text.split(';', Qt::SkipEmptyParts)) {
        if (const QString port = part.trimmed(); !port.isEmpty()) {
            ports.push_back(port.toStdString());
        }
    }
    return ports;
}

// The red is fitted to the widget's background at the time of the call, so it has to be asked for
// anew each time it is set.
QString red_style(const QWidget* widget) {
    return "color: " +
           text_color(tone_color(Tone::error), widget->palette().color(widget->backgroundRole()))
               .name();
}

}  // namespace

StationSetup::StationSetup(Dialogs dialogs, PortLister list, QWidget* parent)
    : QGroupBox("Station setup", parent),
      dialogs_(std::move(dialogs)),
      list_(std::move(list)),
      firmware_entry_(new QLineEdit(this)),
      browse_btn_(new QPushButton("Browse…", this)),
      firmware_label_(new QLabel(this)),
      operation_combo_(new QComboBox(this)),
      rate_combo_(new QComboBox(this)),
      ports_entry_(new QLineEdit(this)),
      matching_label_(new QLabel(this)),
      expect_entry_(new QLineEdit(this)),
      record_entry_(new QLineEdit(this)),
      operator_entry_(new QLineEdit(this)),
      work_order_entry_(new QLineEdit(this)),
      scan_serial_check_(new QCheckBox("Scan each unit's serial before it is flashed", this)),
      halt_after_spin_(new QSpinBox(this)),
      look_timer_(new QTimer(this)) {
    setObjectName("station_setup");
    auto* form = new QFormLayout(this);
    auto* firmware_row = new QHBoxLayout;
    firmware_row->addWidget(firmware_entry_, 1);
    firmware_row->addWidget(browse_btn_);
    form->addRow("Firmware:", firmware_row);
    form->addRow("", firmware_label_);
    form->addRow("Expected SHA-256:", expect_entry_);
    form->addRow("Operation:", operation_combo_);
    form->addRow("Rate:", rate_combo_);
    form->addRow("Ports:", ports_entry_);
    form->addRow("", matching_label_);
    form->addRow("Record file:", record_entry_);
    form->addRow("Operator:", operator_entry_);
    form->addRow("Work order:", work_order_entry_);
    form->addRow("", scan_serial_check_);
    form->addRow("Halt after failures in a row:", halt_after_spin_);

    firmware_entry_->setObjectName("firmware_entry");
    firmware_entry_->setAccessibleName("Firmware file");
    browse_btn_->setObjectName("browse_btn");
    browse_btn_->setAccessibleName("Browse for the firmware file");
    firmware_label_->setObjectName("firmware_label");
    firmware_label_->setWordWrap(true);
    firmware_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    expect_entry_->setObjectName("expect_entry");
    expect_entry_->setAccessibleName("Expected SHA-256");
    expect_entry_->setPlaceholderText("any image");
    operation_combo_->setObjectName("operation_combo");
    operation_combo_->setAccessibleName("Operation");
    for (const OperationKind kind : kOperationKinds) {
        // The kind goes along as the item's data, by which show_words finds the entry and words
        // reads it, so neither the label nor the order matters to them.
        operation_combo_->addItem(operation_name(kind), static_cast<int>(kind));
    }
    rate_combo_->setObjectName("rate_combo");
    rate_combo_->setAccessibleName("Line rate");
    for (const int rate : SUPPORTED_RATES) {
        rate_combo_->addItem(QString::number(rate), rate);
    }
    ports_entry_->setObjectName("ports_entry");
    ports_entry_->setAccessibleName("Ports");
    ports_entry_->setPlaceholderText("/dev/serial/by-id/usb-FTDI_*; usb:0403:6001:all");
    matching_label_->setObjectName("matching_label");
    matching_label_->setWordWrap(true);
    // The width the text would like is ignored, so a long list of ports wraps instead of widening
    // the window.
    matching_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    firmware_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    record_entry_->setObjectName("record_entry");
    record_entry_->setAccessibleName("Record file");
    record_entry_->setPlaceholderText("no record");
    operator_entry_->setObjectName("operator_entry");
    operator_entry_->setAccessibleName("Operator");
    work_order_entry_->setObjectName("work_order_entry");
    work_order_entry_->setAccessibleName("Work order");
    scan_serial_check_->setObjectName("scan_serial_check");
    halt_after_spin_->setObjectName("halt_after_spin");
    halt_after_spin_->setAccessibleName("Halt after failures in a row");
    // The same range that StationMemory::load accepts; a wider one here would let counts be saved
    // that do not come back.
    halt_after_spin_->setRange(0, 1000);
    // Shown in place of the lowest value, so 0 reads "never".
    halt_after_spin_->setSpecialValueText("never");

    // Comes before the connections, so filling the form sets off no examinations beyond the two
    // that show_words makes itself.
    show_words(RunWords{});
    // When editing ends, not at each key: an examination reads and hashes the whole file.
    connect(firmware_entry_, &QLineEdit::editingFinished, this, [this] { examine_firmware(); });
    connect(expect_entry_, &QLineEdit::editingFinished, this, [this] { examine_firmware(); });
    connect(operation_combo_, &QComboBox::currentIndexChanged, this,
            [this] { examine_firmware(); });
    connect(browse_btn_, &QPushButton::clicked, this, [this] {
        const QString path = dialogs_.open_file(this, "Select Firmware File", "All files (*)");
        // An empty path leaves the form as it was.
        if (!path.isEmpty()) {
            firmware_entry_->setText(path);
            // Setting the text from code does not emit editingFinished, so the examination has to
            // be called for.
            examine_firmware();
        }
    });
    connect(ports_entry_, &QLineEdit::textChanged, this, [this] { look_at_ports(); });
    // Ports come and go without any edit of the entry, so the match is looked up again by time.
    connect(look_timer_, &QTimer::timeout, this, [this] { look_at_ports(); });
    look_timer_->start(kLookEvery);
}

void StationSetup::show_words(const RunWords& words) {
    firmware_entry_->setText(QString::fromStdString(words.firmware));
    expect_entry_->setText(QString::fromStdString(words.expect_sha256));
    // Firmware and digest are already in place: a changed index runs examine_firmware through its
    // signal, which then sees the new texts and not the old ones.
    operation_combo_->setCurrentIndex(
        operation_combo_->findData(static_cast<int>(words.operation)));
    rate_combo_->setCurrentIndex(rate_combo_->findData(words.rate.baud()));
    QStringList ports;
    for (const std::string& port : words.ports) {
        ports << QString::fromStdString(port);
    }
    ports_entry_->setText(ports.join(kPortSeparator));
    record_entry_->setText(QString::fromStdString(words.record_file));
    operator_entry_->setText(QString::fromStdString(words.operator_name));
    work_order_entry_->setText(QString::fromStdString(words.work_order));
    scan_serial_check_->setChecked(words.scan_serial);
    halt_after_spin_->setValue(words.halt_after);
    // Needed where the operation stays the same, since then no signal has led to an examination.
    examine_firmware();
    look_at_ports();
}

RunWords StationSetup::words() const {
    RunWords words;
    words.operation = static_cast<OperationKind>(operation_combo_->currentData().toInt());
    words.ports = ports_of(ports_entry_->text());
    // A text that is not a rate, such as that of a box with nothing selected, gives the default
    // rate.
    words.rate = LineRate::parse(rate_combo_->currentText().toStdString()).value_or(LineRate());
    // For a reset the file and the digest are left out of the result but stay in their entries, so
    // going back to a flash brings them back. The path is taken as typed, untrimmed, because
    // spaces can belong to a file's name.
    words.firmware = sends_image(words.operation) ? firmware_entry_->text().toStdString() : "";
    words.record_file = record_entry_->text().trimmed().toStdString();
    words.operator_name = operator_entry_->text().trimmed().toStdString();
    words.work_order = work_order_entry_->text().trimmed().toStdString();
    words.halt_after = halt_after_spin_->value();
    words.scan_serial = scan_serial_check_->isChecked();
    // Lowered because the check in refusal and the comparison in examine_firmware know lower case
    // only; a digest pasted in capitals thus works.
    words.expect_sha256 =
        sends_image(words.operation) ? expect_entry_->text().trimmed().toLower().toStdString() : "";
    return words;
}

// An empty result means that no check objects. The order decides which reason the operator sees
// when several apply: ports first, then the presence of a file and the form of the digest, and
// last what image_refusal finds.
QString StationSetup::refusal() const {
    const RunWords now = words();
    if (now.ports.empty()) {
        return "No port to watch: name one or more under Ports (a path, a pattern such as "
               "/dev/serial/by-id/usb-FTDI_*, or usb:VID:PID:all)";
    }
    if (const std::string why = PortWatch::check(now.ports); !why.empty()) {
        return QString::fromStdString(why);
    }
    if (sends_image(now.operation) && now.firmware.empty()) {
        return "No firmware file chosen";
    }
    // No digest at all is allowed and stands for any image. Otherwise both length and digits
    // count: 63 digits are refused, and so are 64 characters with a "g" among them.
    if (!now.expect_sha256.empty() &&
        (now.expect_sha256.size() != 64 ||
         now.expect_sha256.find_first_not_of("0123456789abcdef") != std::string::npos)) {
        return "The expected SHA-256 is not 64 hexadecimal digits";
    }
    return QString::fromStdString(image_refusal(now, false, true));
}

// Locks the entries but not the timer, so the list of matching ports goes on being refreshed
// during a run.
void StationSetup::set_running(bool running) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             firmware_entry_, browse_btn_, expect_entry_, operation_combo_, rate_combo_,
             ports_entry_, record_entry_, operator_entry_, work_order_entry_, scan_serial_check_,
             halt_after_spin_}) {
        control->setEnabled(!running);
    }
}

QString StationSetup::matching_text() const {
    return matching_label_->text();
}

void StationSetup::look_at_ports() {
    const std::vector<std::string> ports = ports_of(ports_entry_->text());
    if (ports.empty()) {
        matching_label_->setText("Matching now: none");
        return;
    }
    // A pattern half typed is a normal case here, as this runs at each key; its complaint takes
    // the place of the list.
    if (const std::string why = PortWatch::check(ports); !why.empty()) {
        matching_label_->setText(QString::fromStdString(why));
        return;
    }
    QStringList names;
    try {
        // A new watch for each look, so nothing is carried over from the one before and the answer
        // is what matches at this moment.
        PortWatch watch(ports, list_);
        for (const station::SeenPort& seen : watch.look()) {
            // The last part of each name: the whole of them is the pattern's.
            const QString name = QString::fromStdString(seen.name);
            // Without a slash lastIndexOf gives -1, and mid(0) is the whole name: "COM3" stays
            // "COM3", while "/dev/ttyUSB0" is cut at 5 to "ttyUSB0".
            names << name.mid(name.lastIndexOf('/') + 1);
        }
    } catch (const std::exception& error) {
        matching_label_->setText(QString("The ports cannot be listed: ") + error.what());
        return;
    }
    matching_label_->setText("Matching now: " + (names.isEmpty() ? "none" : names.join(", ")));
}

void StationSetup::examine_firmware() {
    const RunWords now = words();
    // Cleared first, so the red of an earlier file does not stay on any of the ways out below.
    firmware_label_->setStyleSheet({});
    if (!sends_image(now.operation)) {
        firmware_label_->setText("A factory reset sends no image");
        return;
    }
    if (now.firmware.empty()) {
        firmware_label_->setText("No firmware file chosen");
        return;
    }
    const ImageRead read = read_image(now.firmware, {});
    const QString name = QFileInfo(QString::fromStdString(now.firmware)).fileName();
    if (read.end != ImageRead::End::read) {
        firmware_label_->setText(name + ": " + QString::fromStdString(read.refusal));
        firmware_label_->setStyleSheet(red_style(firmware_label_));
        return;
    }
    // Computed from the bytes just read, so size and digest in the label belong to the same
    // content.
    const std::string digest = sha256_hex(read.bytes);
    QString text = QString("%1: %2 bytes, %3, SHA-256 %4")
                       .arg(name)
                       .arg(QString::fromStdString(with_thousands(read.bytes.size())))
                       .arg(format_name(read.format))
                       .arg(QString::fromStdString(digest));
    // Without an expected digest the label passes no judgement. A mismatch is told in words as
    // well as in red, so it does not hang on colour alone.
    if (!now.expect_sha256.empty()) {
        const bool matches = digest == now.expect_sha256;
        text += matches ? " (the expected image)" : " - NOT the expected image";
        if (!matches) {
            firmware_label_->setStyleSheet(red_style(firmware_label_));
        }
    }
    firmware_label_->setText(text);
}

}  // namespace brindle
