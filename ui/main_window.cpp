/*
 * Builds the window's whole tree of controls in the constructor, then changes captions and
 * switches controls on and off as operations are chosen and run. The central widget stacks two
 * panes: the choices in a scroll area, and below them the buttons, the progress and the log. The
 * helpers make controls and layouts that mostly start without a parent; they get an owner when
 * their layout joins one that is already attached to a widget. The member pointers serve only to
 * reach the controls. show_running() and show_operation() set some of the same controls without
 * looking at each other, so the later call wins.
 */
#include "ui/main_window.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "build_info.h"
#include "protocol/line_rates.h"
#include "ui/colored_text.h"
#include "ui/control_descriptions.h"
#include "ui/operation_controls.h"
#include "ui/palette_colors.h"
#include "ui/short_window_spacing.h"
#include "ui/wheel_guard.h"
#include "ui/window_placement.h"

namespace brindle {

namespace {

// Space around a control inside its cell: left, top, right, bottom.
QMargins pad(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}

// A cell holding one control with space around it.
QBoxLayout* padded(QWidget* widget, QMargins margins, Qt::Alignment alignment = {}) {
    // The box has no parent yet. addLayout() takes it over, and the control then becomes a child
    // of the widget the grid lays out.
    auto* box = new QHBoxLayout;
    box->setContentsMargins(margins);
    box->setSpacing(0);
    // An empty alignment lets the control fill the cell; AlignLeft or AlignHCenter holds it to its
    // preferred width.
    box->addWidget(widget, 0, alignment);
    return box;
}

// A grid whose cells touch; all space between controls is given explicitly.
QGridLayout* tight_grid(QWidget* parent, QMargins margins) {
    // Given a parent, the grid becomes that widget's layout at once, so a widget can be passed
    // here only once.
    auto* grid = new QGridLayout(parent);
    // Without these two calls the style's own margins and spacing would add to the space given
    // through padded().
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

QLabel* label(const QString& text, const QFont& font, const QColor& color = {}) {
    auto* l = new QLabel(text);
    l->setFont(font);
    // The default QColor is invalid and leaves the text color to the palette.
    if (color.isValid()) {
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
    // Takes the font and style of the button as they are now; a font set later would not change
    // the width.
    option.initFrom(b);
    // Zeros stand in for the caption: chars = 10 measures ten of them. The real text plays no
    // part, so a wider one would be cut off.
    option.text = QString(chars, QLatin1Char('0'));
    const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, option.text);
    b->setFixedWidth(b->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, b).width());
}

QComboBox* choice(const char* name, int chars) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setEditable(false);
    // The preferred width follows chars and not the longest entry, so a long port name cannot
    // widen the window.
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

MainWindow::MainWindow(QMainWindow* root) : root(root) {
    root->setWindowTitle(QString("Brindle GUI v%1 - Merrowind").arg(brindle::kVersion));
    root->resize(850, 750);
    // The choices scroll when the window is short; the buttons, the progress and the log below
    // them never do, so that what an operation shows stays in view at any size and scale.
    auto* settings = new QWidget;
    settings->setObjectName("settings_part");
    // No margin at the bottom here and none at the top of the lower pane: the two meet without a
    // gap inside one border of 10 pixels.
    auto* grid = tight_grid(settings, pad(10, 10, 10, 0));
    grid->setColumnStretch(1, 1);
    auto* feedback = new QWidget;
    feedback->setObjectName("feedback_part");
    auto* lower = tight_grid(feedback, pad(10, 0, 10, 10));
    lower->setColumnStretch(0, 1);
    // Row 2 is the log; the rows of the buttons and the progress have no stretch and leave the
    // spare height to it.
    lower->setRowStretch(2, 1);
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QScrollArea* settings_area = brindle::scrolled(settings);
    settings_area->setObjectName("settings_scroll");
    // As tall as the choices and no taller: all extra height goes to the log. On a short screen
    // it may shrink to a strip that still scrolls, so that the feedback below keeps its room.
    settings_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Two lines of the area's own font: a font height of 16 gives 32 pixels.
    settings_area->setMinimumHeight(2 * settings_area->fontMetrics().height());
    column->addWidget(settings_area);
    column->addWidget(feedback, 1);
    // root owns central from here on, and so whatever is laid out below it later.
    root->setCentralWidget(central);

    auto* heading = label(QString("Brindle GUI v%1 - 2026").arg(brindle::kVersion),
                          font("Arial", 16, true), brindle::heading_color());
    heading->setObjectName("heading_label");
    grid->addLayout(padded(heading, pad(0, 0, 0, 10), Qt::AlignHCenter), 0, 0, 1, 3);
    auto* subtitle = label("Kv40x Customer Flashing tool.", font("Arial", 10, true),
                           brindle::tone_color(brindle::Tone::success));
    subtitle->setObjectName("subtitle_label");
    grid->addLayout(padded(subtitle, pad(0, 0, 0, 10), Qt::AlignHCenter), 1, 0, 1, 3);

    // Serial Configuration.
    auto* serial_group = group("Serial Configuration", "serial_group");
    grid->addLayout(padded(serial_group, pad(0, 5, 0, 5)), 2, 0, 1, 3);
    auto* serial = tight_grid(serial_group, pad(5, 5, 5, 5));
    serial->setColumnStretch(1, 1);

    auto* port_caption = new QLabel("Serial &Port:");
    serial->addLayout(padded(port_caption, pad(0, 2, 0, 2), Qt::AlignLeft), 0, 0);
    port_combo = choice("port_combo", 20);
    // A serial server's port is typed: "rfc2217://HOST:PORT", then Enter.
    port_combo->setEditable(true);
    // Enter on a typed address leaves the list's entries as they are.
    port_combo->setInsertPolicy(QComboBox::NoInsert);
    // lineEdit() is null while the list is not editable, and choice() makes it so;
    // setEditable(true) has to come first.
    port_combo->lineEdit()->setObjectName("port_edit");
    // A label's mnemonic works only through its buddy: Alt+P moves the focus to the port list.
    port_caption->setBuddy(port_combo);
    port_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh_btn = button("&Refresh Ports", "refresh_btn");
    auto* port_row = new QHBoxLayout;
    port_row->setContentsMargins(pad(0, 2, 0, 2));
    port_row->setSpacing(0);
    port_row->addWidget(port_combo, 1);
    port_row->addSpacing(5);
    port_row->addWidget(refresh_btn);
    serial->addLayout(port_row, 0, 1, 1, 2);

    auto* rate_caption = new QLabel("&Baud Rate:");
    serial->addLayout(padded(rate_caption, pad(0, 2, 0, 2), Qt::AlignLeft), 1, 0);
    baud_combo = choice("baud_combo", 10);
    rate_caption->setBuddy(baud_combo);
    baud_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const int rate : brindle::SUPPORTED_RATES) {
        baud_combo->addItem(QString::number(rate));
    }
    // On a list that is not editable this selects the entry with the same text and does nothing if
    // there is none, so it follows the loop and relies on DEFAULT_RATE being one of
    // SUPPORTED_RATES.
    baud_combo->setCurrentText(QString::number(brindle::DEFAULT_RATE));
    serial->addLayout(padded(baud_combo, pad(0, 2, 5, 2), Qt::AlignLeft), 1, 1);

    port_info_label =
        label("No port selected", font("Arial", 8), brindle::tone_color(brindle::Tone::detail));
    port_info_label->setObjectName("port_info_label");
    serial->addLayout(padded(port_info_label, pad(0, 2, 0, 0), Qt::AlignLeft), 2, 0, 1, 3);

    // Operation Configuration.
    auto* operation_group = group("Operation Configuration", "operation_group");
    grid->addLayout(padded(operation_group, pad(0, 5, 0, 5)), 3, 0, 1, 3);
    auto* operation = tight_grid(operation_group, pad(5, 5, 5, 5));
    operation->setColumnStretch(1, 1);

    auto* file_caption = new QLabel("&Firmware File:");
    operation->addLayout(padded(file_caption, pad(0, 2, 0, 2), Qt::AlignLeft), 0, 0);
    file_entry = new QLineEdit;
    file_entry->setObjectName("file_entry");
    file_caption->setBuddy(file_entry);
    operation->addLayout(padded(file_entry, pad(0, 2, 5, 2)), 0, 1);
    browse_btn = button("Bro&wse", "browse_btn");
    operation->addLayout(padded(browse_btn, pad(0, 2, 0, 2)), 0, 2);

    file_info_label =
        label("No file selected", font("Arial", 8), brindle::tone_color(brindle::Tone::detail));
    file_info_label->setObjectName("file_info_label");
    operation->addLayout(padded(file_info_label, pad(0, 2, 0, 0), Qt::AlignLeft), 1, 0, 1, 3);

    auto* operation_caption = new QLabel("&Operation:");
    operation->addLayout(padded(operation_caption, pad(0, 5, 0, 5), Qt::AlignLeft), 2, 0);
    // The group makes the radio buttons exclude each other. It is no widget and sits in no layout,
    // so root is named as its owner.
    auto* operations = new QButtonGroup(root);
    auto* radio_row = new QHBoxLayout;
    radio_row->setContentsMargins(pad(0, 5, 0, 5));
    radio_row->setSpacing(0);
    for (const brindle::OperationKind kind : brindle::kOperationKinds) {
        const brindle::OperationControls controls = brindle::operation_controls(kind);
        auto* radio = new QRadioButton(controls.caption);
        radio->setObjectName(controls.object);
        operations->addButton(radio);
        // The gap goes before each button but the first: two kinds give button, 20 pixels, button.
        if (radio_row->count() > 0) {
            radio_row->addSpacing(20);
        }
        radio_row->addWidget(radio);
        // Stored by kind_index(), the same index radio_of() reads with, whatever the order of the
        // loop.
        operation_radios[brindle::kind_index(kind)] = radio;
    }
    operation_caption->setBuddy(operation_radios.front());
    // The first kind is also where Start takes its first caption from below, so button and choice
    // agree before show_operation() is ever called.
    operation_radios.front()->setChecked(true);
    radio_row->addStretch(1);
    operation->addLayout(radio_row, 2, 1, 1, 2);

    // Button row.
    start_btn =
        button(brindle::operation_controls(brindle::kOperationKinds.front()).start, "start_btn");
    // Room for the longer of the two captions, "Start Flashing" with 14 characters, so that the
    // row does not shift when show_operation() changes the text.
    set_width_in_chars(start_btn, 15);
    stop_btn = button("&Done", "stop_btn");
    set_width_in_chars(stop_btn, 10);
    // The window opens idle. BrindleGUI takes this button being enabled as the sign that an
    // operation runs, and asks before closing; enabling it for another reason would bring up that
    // question.
    stop_btn->setEnabled(false);
    clear_btn = button("&Clear Log", "clear_btn");
    set_width_in_chars(clear_btn, 10);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(pad(5, 15, 5, 15));
    buttons->setSpacing(10);
    buttons->addWidget(start_btn);
    buttons->addWidget(stop_btn);
    buttons->addWidget(clear_btn);
    lower->addLayout(buttons, 0, 0, Qt::AlignHCenter);

    // Operation Progress.
    auto* progress_group = group("Operation Progress", "progress_group");
    lower->addLayout(padded(progress_group, pad(0, 5, 0, 5)), 1, 0);
    auto* progress = tight_grid(progress_group, pad(10, 10, 10, 10));
    progress->setColumnStretch(0, 1);
    progress_bar = new QProgressBar;
    progress_bar->setObjectName("progress_bar");
    // QProgressBar ignores a value outside its range, so what is shown has to be scaled to 0 to
    // 100 first.
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress->addLayout(padded(progress_bar, pad(0, 5, 0, 5)), 0, 0);

    const QFont status_font = font("Arial", 9);
    const QFont status_bold = font("Arial", 9, true);
    status_label = label("Ready", status_bold, brindle::tone_color(brindle::Tone::success));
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
    // Caption and value in the order they appear. The captions are made here and kept nowhere
    // else; the row gives them their owner.
    const std::pair<QLabel*, QLabel*> fields[] = {
        {label("Status:", status_bold), status_label},
        {label("Packets:", status_font), packets_label},
        {label("Current:", status_font), current_label},
        {label("Baud Rate:", status_font), baud_display_label},
    };
    // 5 pixels tie a value to its caption, 20 part it from the next pair, and the stretch after
    // the loop keeps them all to the left.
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
    lower->addLayout(padded(log_group, pad(0, 5, 0, 5)), 2, 0);
    auto* log_grid = tight_grid(log_group, pad(5, 5, 5, 5));
    log_grid->setRowStretch(0, 1);
    log_grid->setColumnStretch(0, 1);
    log_text = new LogView;
    log_text->setObjectName("log_text");
    log_text->setFont(font("Consolas", 9, false, QFont::Monospace));
    // A bar that is always there keeps the text width constant, so lines do not wrap anew when the
    // log first overflows. sizeHint() counts its width in.
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text->setReadOnly(true);
    // Nothing in the log is undone; an undo history would only grow with it.
    log_text->setUndoRedoEnabled(false);
    // Has to follow setReadOnly(), which puts its own flags in place and would drop selection by
    // keyboard.
    log_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A few lines stay in sight however small the screen.
    log_text->setMinimumHeight(
        log_text->fontMetrics().lineSpacing() * 4 +
        2 * (log_text->frameWidth() + static_cast<int>(log_text->document()->documentMargin())));
    // Tab leaves the log for the next control; the log takes no typing anyway.
    log_text->setTabChangesFocus(true);
    log_grid->addWidget(log_text, 0, 0);
    new brindle::PaletteFollower(root, log_text);
    // Called once the controls are all in place below root, since root is all it is given.
    brindle::describe_controls(root);
    brindle::keep_wheel_off_choices(settings_area);
    // The buttons' and the progress box's space goes first, where the choices are cut short.
    brindle::tighten_when_short(settings_area,
                                {{buttons, pad(5, 5, 5, 5)}, {progress, pad(10, 5, 10, 5)}});
}

// Does not check whether an operation runs: called during one, it would open the file field again
// for a kind that sends an image.
void MainWindow::show_operation(brindle::OperationKind operation) {
    const bool image = brindle::sends_image(operation);
    // A disabled field keeps its text, so the path is still there when an image is wanted again.
    file_entry->setEnabled(image);
    browse_btn->setEnabled(image);
    start_btn->setText(brindle::operation_controls(operation).start);
}

// The index is not checked; operation has to be one of kOperationKinds.
QRadioButton* MainWindow::radio_of(brindle::OperationKind operation) const {
    return operation_radios[brindle::kind_index(operation)];
}

void MainWindow::show_running(bool running) {
    port_combo->setEnabled(!running);
    refresh_btn->setEnabled(!running);
    for (QRadioButton* radio : operation_radios) {
        radio->setEnabled(!running);
    }
    // With running false this enables the file field for a kind that sends no image too;
    // show_operation() has to come after it to turn the field off again.
    file_entry->setEnabled(!running);
    browse_btn->setEnabled(!running);
    start_btn->setEnabled(!running);
    stop_btn->setEnabled(running);
}

}  // namespace brindle
