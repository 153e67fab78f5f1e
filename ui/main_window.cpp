// The window's construction and layout, the operation switch and which controls are enabled when.
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include "brindle_gui.h"
#include "build_info.h"
#include "engine/last_resort.h"
#include "protocol/line_rates.h"
#include "ui/colored_text.h"

namespace {

// Space around a control inside its cell: left, top, right, bottom.
QMargins pad(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}

// A cell holding one control with space around it.
QBoxLayout* padded(QWidget* widget, QMargins margins, Qt::Alignment alignment = {}) {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(margins);
    box->setSpacing(0);
    box->addWidget(widget, 0, alignment);
    return box;
}

// A grid whose cells touch; all space between controls is given explicitly.
QGridLayout* tight_grid(QWidget* parent, QMargins margins) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(margins);
    grid->setSpacing(0);
    return grid;
}

// Where a family is missing (Arial and Consolas on most Linux systems) Qt substitutes the nearest
// one of the same kind.
QFont font(const QString& family, int points, bool bold = false,
           QFont::StyleHint kind = QFont::SansSerif) {
    QFont f(family, points, bold ? QFont::Bold : QFont::Normal);
    f.setStyleHint(kind);
    return f;
}

QLabel* label(const QString& text, const QFont& font, const char* color = nullptr) {
    auto* l = new QLabel(text);
    l->setFont(font);
    if (color != nullptr) {
        brindle::set_text_color(l, color);
    }
    return l;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

// Fixes a button to the width of a given number of characters of its font, plus its frame.
void set_width_in_chars(QPushButton* b, int chars) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = QString(chars, QLatin1Char('0'));
    const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, option.text);
    b->setFixedWidth(b->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, b).width());
}

QComboBox* choice(const char* name, int chars) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setEditable(false);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(chars);
    return combo;
}

QGroupBox* group(const QString& title, const char* name) {
    auto* box = new QGroupBox(title);
    box->setObjectName(name);
    return box;
}

// The log starts 100 characters wide and 15 lines high; the layout may give it more or less.
class LogView : public QPlainTextEdit {
  public:
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int edges = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
        return {metrics.horizontalAdvance(QLatin1Char('0')) * 100 + edges +
                    verticalScrollBar()->sizeHint().width(),
                metrics.lineSpacing() * 15 + edges};
    }
};

}  // namespace

Dialogs Dialogs::system() {
    return {
        [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox::critical(parent, title, text);
        },
        [](QWidget* parent, const QString& title, const QString& filters) {
            return QFileDialog::getOpenFileName(parent, title, QString(), filters);
        },
        [](QWidget* parent, const QString& title, const QString& text, const QString& accept) {
            QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
            QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
            box.setDefaultButton(box.addButton(QMessageBox::Cancel));
            box.exec();
            return box.clickedButton() == yes;
        },
    };
}

BrindleGUI::BrindleGUI(QMainWindow* root, Dialogs dialogs, PortLister list_ports)
    : QObject(root), root(root), dialogs(std::move(dialogs)), list_ports(std::move(list_ports)) {
    root->setWindowTitle(QString("Brindle GUI v%1 - Merrowind").arg(brindle::kVersion));
    root->resize(850, 750);
    setup_ui();
    refresh_ports();
    root->installEventFilter(this);
}

void BrindleGUI::setup_ui() {
    auto* main_frame = new QWidget;
    root->setCentralWidget(main_frame);
    auto* grid = tight_grid(main_frame, pad(10, 10, 10, 10));
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(6, 1);

    auto* heading = label(QString("Brindle GUI v%1 - 2026").arg(brindle::kVersion),
                          font("Arial", 16, true), "darkblue");
    heading->setObjectName("heading_label");
    grid->addLayout(padded(heading, pad(0, 0, 0, 10), Qt::AlignHCenter), 0, 0, 1, 3);
    auto* subtitle = label("Kv40x Customer Flashing tool.", font("Arial", 10, true), "green");
    subtitle->setObjectName("subtitle_label");
    grid->addLayout(padded(subtitle, pad(0, 0, 0, 10), Qt::AlignHCenter), 1, 0, 1, 3);

    // Serial Configuration.
    auto* serial_group = group("Serial Configuration", "serial_group");
    grid->addLayout(padded(serial_group, pad(0, 5, 0, 5)), 2, 0, 1, 3);
    auto* serial = tight_grid(serial_group, pad(5, 5, 5, 5));
    serial->setColumnStretch(1, 1);

    serial->addLayout(padded(new QLabel("Serial Port:"), pad(0, 2, 0, 2), Qt::AlignLeft), 0, 0);
    port_combo = choice("port_combo", 20);
    port_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh_btn = button("Refresh Ports", "refresh_btn");
    auto* port_row = new QHBoxLayout;
    port_row->setContentsMargins(pad(0, 2, 0, 2));
    port_row->setSpacing(0);
    port_row->addWidget(port_combo, 1);
    port_row->addSpacing(5);
    port_row->addWidget(refresh_btn);
    serial->addLayout(port_row, 0, 1, 1, 2);

    serial->addLayout(padded(new QLabel("Baud Rate:"), pad(0, 2, 0, 2), Qt::AlignLeft), 1, 0);
    baud_combo = choice("baud_combo", 10);
    baud_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const int rate : brindle::SUPPORTED_RATES) {
        baud_combo->addItem(QString::number(rate));
    }
    baud_combo->setCurrentText(QString::number(brindle::DEFAULT_RATE));
    serial->addLayout(padded(baud_combo, pad(0, 2, 5, 2), Qt::AlignLeft), 1, 1);

    port_info_label = label("No port selected", font("Arial", 8), "grey");
    port_info_label->setObjectName("port_info_label");
    serial->addLayout(padded(port_info_label, pad(0, 2, 0, 0), Qt::AlignLeft), 2, 0, 1, 3);

    // Operation Configuration.
    auto* operation_group = group("Operation Configuration", "operation_group");
    grid->addLayout(padded(operation_group, pad(0, 5, 0, 5)), 3, 0, 1, 3);
    auto* operation = tight_grid(operation_group, pad(5, 5, 5, 5));
    operation->setColumnStretch(1, 1);

    operation->addLayout(padded(new QLabel("Firmware File:"), pad(0, 2, 0, 2), Qt::AlignLeft), 0,
                         0);
    file_entry = new QLineEdit;
    file_entry->setObjectName("file_entry");
    operation->addLayout(padded(file_entry, pad(0, 2, 5, 2)), 0, 1);
    browse_btn = button("Browse", "browse_btn");
    operation->addLayout(padded(browse_btn, pad(0, 2, 0, 2)), 0, 2);

    file_info_label = label("No file selected", font("Arial", 8), "grey");
    file_info_label->setObjectName("file_info_label");
    operation->addLayout(padded(file_info_label, pad(0, 2, 0, 0), Qt::AlignLeft), 1, 0, 1, 3);

    operation->addLayout(padded(new QLabel("Operation:"), pad(0, 5, 0, 5), Qt::AlignLeft), 2, 0);
    flash_radio = new QRadioButton("Flash Firmware");
    flash_radio->setObjectName("flash_radio");
    flash_radio->setChecked(true);
    reset_radio = new QRadioButton("Factory Reset");
    reset_radio->setObjectName("reset_radio");
    auto* operations = new QButtonGroup(this);
    operations->addButton(flash_radio);
    operations->addButton(reset_radio);
    auto* radio_row = new QHBoxLayout;
    radio_row->setContentsMargins(pad(0, 5, 0, 5));
    radio_row->setSpacing(0);
    radio_row->addWidget(flash_radio);
    radio_row->addSpacing(20);
    radio_row->addWidget(reset_radio);
    radio_row->addStretch(1);
    operation->addLayout(radio_row, 2, 1, 1, 2);

    // Button row.
    start_btn = button("Start Flashing", "start_btn");
    set_width_in_chars(start_btn, 15);
    stop_btn = button("Done", "stop_btn");
    set_width_in_chars(stop_btn, 10);
    stop_btn->setEnabled(false);
    clear_btn = button("Clear Log", "clear_btn");
    set_width_in_chars(clear_btn, 10);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(pad(5, 15, 5, 15));
    buttons->setSpacing(10);
    buttons->addWidget(start_btn);
    buttons->addWidget(stop_btn);
    buttons->addWidget(clear_btn);
    grid->addLayout(buttons, 4, 0, 1, 3, Qt::AlignHCenter);

    // Operation Progress.
    auto* progress_group = group("Operation Progress", "progress_group");
    grid->addLayout(padded(progress_group, pad(0, 5, 0, 5)), 5, 0, 1, 3);
    auto* progress = tight_grid(progress_group, pad(10, 10, 10, 10));
    progress->setColumnStretch(0, 1);
    progress_bar = new QProgressBar;
    progress_bar->setObjectName("progress_bar");
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress->addLayout(padded(progress_bar, pad(0, 5, 0, 5)), 0, 0);

    const QFont status_font = font("Arial", 9);
    const QFont status_bold = font("Arial", 9, true);
    status_label = label("Ready", status_bold, "green");
    status_label->setObjectName("status_label");
    packets_label = label("0/0", status_font);
    packets_label->setObjectName("packets_label");
    current_label = label("-", status_font);
    current_label->setObjectName("current_label");
    baud_display_label = label(QString::number(brindle::DEFAULT_RATE), status_font);
    baud_display_label->setObjectName("baud_display_label");
    auto* status_row = new QHBoxLayout;
    status_row->setContentsMargins(pad(0, 2, 0, 2));
    status_row->setSpacing(0);
    const std::pair<QLabel*, QLabel*> fields[] = {
        {label("Status:", status_bold), status_label},
        {label("Packets:", status_font), packets_label},
        {label("Current:", status_font), current_label},
        {label("Baud Rate:", status_font), baud_display_label},
    };
    for (const auto& [caption, value] : fields) {
        if (status_row->count() > 0) {
            status_row->addSpacing(20);
        }
        status_row->addWidget(caption);
        status_row->addSpacing(5);
        status_row->addWidget(value);
    }
    status_row->addStretch(1);
    progress->addLayout(status_row, 1, 0);

    // Communication Log.
    auto* log_group = group("Communication Log", "log_group");
    grid->addLayout(padded(log_group, pad(0, 5, 0, 5)), 6, 0, 1, 3);
    auto* log_grid = tight_grid(log_group, pad(5, 5, 5, 5));
    log_grid->setRowStretch(0, 1);
    log_grid->setColumnStretch(0, 1);
    log_text = new LogView;
    log_text->setObjectName("log_text");
    log_text->setFont(font("Consolas", 9, false, QFont::Monospace));
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text->setReadOnly(true);
    // Nothing in the log is undone; an undo history would only grow with it.
    log_text->setUndoRedoEnabled(false);
    log_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log_grid->addWidget(log_text, 0, 0);
    new brindle::PaletteFollower(root, log_text);

    // The choices the worker reads follow the controls.
    connect(port_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // Text and name change together: the worker never reads one without the other.
        std::lock_guard lock(choices_mutex);
        port_var = text.toStdString();
        port_name_var = port_combo->currentData().toString().toStdString();
    });
    connect(baud_combo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        std::lock_guard lock(choices_mutex);
        baud_var = brindle::parse_rate(text.toStdString());
    });
    connect(file_entry, &QLineEdit::textChanged, this,
            [this](const QString& text) { set_choice(&BrindleGUI::file_var, text); });
    connect(flash_radio, &QRadioButton::toggled, this, [this](bool checked) {
        std::lock_guard lock(choices_mutex);
        op_var = checked ? brindle::OperationKind::flash : brindle::OperationKind::factory_reset;
    });

    // An exception must not leave a handler: Qt would end the program with it.
    const auto handler = [this](auto member) {
        return [this, member] { brindle::last_resort(*this, [&] { (this->*member)(); }); };
    };
    connect(refresh_btn, &QPushButton::clicked, this, handler(&BrindleGUI::refresh_ports));
    connect(browse_btn, &QPushButton::clicked, this, handler(&BrindleGUI::browse_file));
    // A click on the radio button already chosen runs the handler again, as any click does.
    connect(flash_radio, &QRadioButton::clicked, this, handler(&BrindleGUI::on_operation_change));
    connect(reset_radio, &QRadioButton::clicked, this, handler(&BrindleGUI::on_operation_change));
    connect(start_btn, &QPushButton::clicked, this, handler(&BrindleGUI::start_requested));
    connect(stop_btn, &QPushButton::clicked, this, handler(&BrindleGUI::stop_flashing));
    connect(clear_btn, &QPushButton::clicked, this, handler(&BrindleGUI::clear_log));
}

void BrindleGUI::set_choice(std::string BrindleGUI::*var, const QString& text) {
    std::lock_guard lock(choices_mutex);
    this->*var = text.toStdString();
}

brindle::OperatorChoices BrindleGUI::choices() const {
    std::lock_guard lock(choices_mutex);
    return {port_var, baud_var, file_var, op_var, port_name_var};
}

void BrindleGUI::on_operation_change() {
    const bool reset = choices().operation == brindle::OperationKind::factory_reset;
    file_entry->setEnabled(!reset);
    browse_btn->setEnabled(!reset);
    start_btn->setText(reset ? "Start Reset" : "Start Flashing");
    log(reset ? "Operation mode: Factory Reset" : "Operation mode: Flash Firmware", "blue");
}

void BrindleGUI::enable_controls() {
    post([this] {
        port_combo->setEnabled(true);
        refresh_btn->setEnabled(true);
        file_entry->setEnabled(true);
        browse_btn->setEnabled(true);
        start_btn->setEnabled(true);
        stop_btn->setEnabled(false);
        on_operation_change();
    });
}

void BrindleGUI::disable_controls() {
    post([this] {
        port_combo->setEnabled(false);
        refresh_btn->setEnabled(false);
        file_entry->setEnabled(false);
        browse_btn->setEnabled(false);
        start_btn->setEnabled(false);
        stop_btn->setEnabled(true);
    });
}

void BrindleGUI::show_error(const std::string& message) {
    dialogs.message(root, "Error", QString::fromStdString(message));
}

std::optional<brindle::Outcome> BrindleGUI::last_outcome() const {
    std::lock_guard lock(outcome_mutex);
    return outcome;
}
