// The window as it opens, its layout, the operation switch and the enabling of the controls.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <thread>

#include "ui/operation_controls.h"
#include "window_fixture.h"

namespace {

// Looks through all descendants of parent for a label with exactly this text. None or two is an
// exception, so a renamed caption or a repeated text cannot pass for the right label. The text
// need be unique only below parent: callers narrow the search to a group where they can.
QLabel* label_in(QWidget* parent, const QString& text) {
    QLabel* found = nullptr;
    for (QLabel* label : parent->findChildren<QLabel*>()) {
        if (label->text() == text) {
            if (found != nullptr) {
                throw std::logic_error("two labels read " + text.toStdString());
            }
            found = label;
        }
    }
    if (found == nullptr) {
        throw std::logic_error("no label reads " + text.toStdString());
    }
    return found;
}

// The controls whose enabled state changes with an operation.
const char* const switched_controls[] = {"port_combo",  "refresh_btn", "file_entry", "browse_btn",
                                         "start_btn",   "stop_btn",    "baud_combo", "flash_radio",
                                         "reset_radio", "clear_btn"};

}  // namespace

// Each test builds its own TestWindow, so none depends on what another left behind. Controls are
// found by object name through child, while the operator's choices and the display are reached
// through gui; the fake system behind the window supplies the ports and records the message boxes.
class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // The size is read before and after showing, as a layout that needs more room than 850 by 750
    // could enlarge the window only when it is laid out.
    void title_and_size() {
        TestWindow window;
        QCOMPARE(window.root->windowTitle(), QString("Brindle GUI v1.2.5 - Merrowind"));
        QCOMPARE(window.root->size(), QSize(850, 750));
        QVERIFY(window.show());
        QCOMPARE(window.root->size(), QSize(850, 750));
        // Strict on both sides, so the window can be made smaller and larger in each direction; a
        // fixed size would have both limits at 850 by 750.
        QVERIFY(window.root->minimumWidth() < 850 && window.root->minimumHeight() < 750);
        QVERIFY(window.root->maximumWidth() > 850 && window.root->maximumHeight() > 750);
    }

    void initial_controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("enabled");
        // QTest::addRow takes a printf format, so the row's name goes in through %s. The value
        // travels as a QVariant because the rows compare texts, flags and a number in one column.
        const auto row = [](const char* what, const char* name, const char* property,
                            const QVariant& value, bool enabled) {
            QTest::addRow("%s", what) << QString(name) << QByteArray(property) << value << enabled;
        };
        row("port choice", "port_combo", "currentText", "", true);
        row("Refresh Ports", "refresh_btn", "text", "&Refresh Ports", true);
        row("rate choice", "baud_combo", "currentText", "115200", true);
        row("port info line", "port_info_label", "text", "No serial ports found", true);
        row("firmware path", "file_entry", "text", "", true);
        // The text property keeps the & that marks the mnemonic, so the button and radio rows pin
        // the Alt keys too: R, W, L, E, S, D and C, no two alike.
        row("Browse", "browse_btn", "text", "Bro&wse", true);
        row("file info line", "file_info_label", "text", "No file selected", true);
        row("Flash Firmware chosen", "flash_radio", "checked", true, true);
        row("Flash Firmware caption", "flash_radio", "text", "F&lash Firmware", true);
        row("Factory Reset not chosen", "reset_radio", "checked", false, true);
        row("Factory Reset caption", "reset_radio", "text", "Factory R&eset", true);
        row("Start", "start_btn", "text", "&Start Flashing", true);
        row("Done", "stop_btn", "text", "&Done", false);
        row("Clear Log", "clear_btn", "text", "&Clear Log", true);
        row("progress bar", "progress_bar", "value", 0, true);
        row("status", "status_label", "text", "Ready", true);
        row("Packets", "packets_label", "text", "0/0", true);
        row("Current", "current_label", "text", "-", true);
        row("Baud Rate", "baud_display_label", "text", "115200", true);
    }

    void initial_controls() {
        QFETCH(QString, name);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(bool, enabled);
        TestWindow window;
        // toLatin1 makes a temporary that lives until the end of this statement, long enough for
        // the lookup; a pointer to it kept in a variable would dangle.
        QWidget* control = window.child<QWidget>(name.toLatin1().constData());
        QCOMPARE(control->property(property.constData()), value);
        QCOMPARE(control->isEnabled(), enabled);
    }

    // No control is touched first, so the choices must agree with the controls from the start: an
    // empty port and path, 115200 and a flash.
    void initial_choices() {
        TestWindow window;
        const brindle::OperatorChoices choices = window.gui->selection().choices();
        QCOMPARE(choices.port_choice, std::string());
        QVERIFY(choices.rate == brindle::LineRate::of(115200));
        QCOMPARE(choices.firmware_path, std::string());
        QVERIFY(choices.operation == brindle::OperationKind::flash);
    }

    void choice_controls() {
        TestWindow window;
        auto* rates = window.child<QComboBox>("baud_combo");
        QStringList offered;
        for (int i = 0; i < rates->count(); ++i) {
            offered << rates->itemText(i);
        }
        QCOMPARE(offered, QStringList({"9600", "19200", "38400", "57600", "115200", "230400",
                                       "460800", "921600"}));
        QVERIFY(!rates->isEditable());
        // A serial server's port is typed into the port choice; nothing typed is added by itself.
        QVERIFY(window.child<QComboBox>("port_combo")->isEditable());
        QCOMPARE(window.child<QComboBox>("port_combo")->insertPolicy(), QComboBox::NoInsert);
        QVERIFY(!window.child<QLineEdit>("file_entry")->isReadOnly());
        auto* bar = window.child<QProgressBar>("progress_bar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
    }

    void fonts_and_colours_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("colour");  // invalid: the default text colour
        const auto row = [](const char* what, const char* group, const char* text, int points,
                            bool bold, const QColor& colour) {
            QTest::addRow("%s", what)
                << QString(group) << QString(text) << points << bold << colour;
        };
        // An empty group name has the whole window searched, so the text must not occur in a
        // second label anywhere.
        row("heading", "", "Brindle GUI v1.2.5 - 2026", 16, true, brindle::heading_color());
        row("subtitle", "", "Kv40x Customer Flashing tool.", 10, true,
            brindle::tone_color(brindle::Tone::success));
        row("port info line", "serial_group", "No serial ports found", 8, false,
            brindle::tone_color(brindle::Tone::detail));
        row("file info line", "operation_group", "No file selected", 8, false,
            brindle::tone_color(brindle::Tone::detail));
        row("Status caption", "progress_group", "Status:", 9, true, QColor());
        row("status value", "progress_group", "Ready", 9, true,
            brindle::tone_color(brindle::Tone::success));
        row("Packets caption", "progress_group", "Packets:", 9, false, QColor());
        row("Packets value", "progress_group", "0/0", 9, false, QColor());
        row("Current caption", "progress_group", "Current:", 9, false, QColor());
        row("Current value", "progress_group", "-", 9, false, QColor());
        row("Baud Rate caption", "progress_group", "Baud Rate:", 9, false, QColor());
        row("Baud Rate value", "progress_group", "115200", 9, false, QColor());
    }

    void fonts_and_colours() {
        QFETCH(QString, group);
        QFETCH(QString, text);
        QFETCH(int, points);
        QFETCH(bool, bold);
        QFETCH(QColor, colour);
        TestWindow window;
        QWidget* parent = group.isEmpty() ? static_cast<QWidget*>(window.root.get())
                                          : window.child<QGroupBox>(group.toLatin1().constData());
        QLabel* label = label_in(parent, text);
        // QFont::family gives the family asked for, not the one found, so this holds on a machine
        // without Arial.
        QCOMPARE(label->font().family(), QString("Arial"));
        QCOMPARE(label->font().pointSize(), points);
        QCOMPARE(label->font().bold(), bold);
        // Worked out from the label's own palette rather than fixed, so the test is not tied to a
        // light or a dark theme. An invalid colour in the row means the label must keep the
        // default text colour for its class; a valid one goes through text_color with the
        // background the label stands on.
        const QColor expected =
            !colour.isValid()
                ? QApplication::palette(label).color(QPalette::WindowText)
                : brindle::text_color(colour, label->palette().color(QPalette::Window));
        QCOMPARE(label->palette().color(QPalette::WindowText), expected);
    }

    void groups_from_top_to_bottom() {
        TestWindow window;
        QVERIFY(window.show());
        const char* const groups[] = {"serial_group", "operation_group", "progress_group",
                                      "log_group"};
        const char* const titles[] = {"Serial Configuration", "Operation Configuration",
                                      "Operation Progress", "Communication Log"};
        int bottom = 0;
        for (int i = 0; i < 4; ++i) {
            auto* group = window.child<QGroupBox>(groups[i]);
            QCOMPARE(group->title(), QString(titles[i]));
            // mapTo gives the place in the window's coordinates, as a widget's own position counts
            // from its parent and could not be compared across parents.
            const QRect at(group->mapTo(window.root.get(), QPoint()), group->size());
            // A group may start where the one before ended but not above it. QRect::bottom is the
            // last row inside, top + height - 1: a group at 100 with height 50 gives 149, so one
            // starting at 150 passes and one at 140 fails.
            QVERIFY2(at.top() >= bottom, titles[i]);
            bottom = at.bottom();
        }
        // The buttons sit between the configuration and the progress.
        const auto top_of = [&](const char* name) {
            return window.child<QWidget>(name)->mapTo(window.root.get(), QPoint()).y();
        };
        const int buttons = top_of("start_btn");
        QVERIFY(buttons >
                top_of("operation_group") + window.child<QGroupBox>("operation_group")->height());
        QVERIFY(buttons < top_of("progress_group"));
    }

    // The window grows from 850 by 750 to 1050 by 900, so 200 and 150 are the whole gain. A row
    // with 200 takes all the added width, and of these rows only the log and its group take the
    // added height; a row of zeros keeps its size.
    void resizing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("wider");
        QTest::addColumn<int>("taller");
        QTest::addRow("port choice") << "port_combo" << 200 << 0;
        QTest::addRow("firmware path") << "file_entry" << 200 << 0;
        QTest::addRow("progress bar") << "progress_bar" << 200 << 0;
        QTest::addRow("log") << "log_text" << 200 << 150;
        QTest::addRow("serial group") << "serial_group" << 200 << 0;
        QTest::addRow("operation group") << "operation_group" << 200 << 0;
        QTest::addRow("progress group") << "progress_group" << 200 << 0;
        QTest::addRow("log group") << "log_group" << 200 << 150;
        QTest::addRow("rate choice") << "baud_combo" << 0 << 0;
        QTest::addRow("Refresh Ports") << "refresh_btn" << 0 << 0;
        QTest::addRow("Start") << "start_btn" << 0 << 0;
    }

    void resizing() {
        QFETCH(QString, name);
        QFETCH(int, wider);
        QFETCH(int, taller);
        TestWindow window;
        QVERIFY(window.show());
        QWidget* control = window.child<QWidget>(name.toLatin1().constData());
        const QSize before = control->size();
        window.root->resize(1050, 900);
        // A window system may apply the resize later, so both checks poll for up to 10 seconds:
        // first the window, then the control, whose size follows from the layout.
        QTRY_COMPARE_WITH_TIMEOUT(window.root->size(), QSize(1050, 900), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(control->size(), before + QSize(wider, taller), 10000);
    }

    // An empty scan_error means the scan works. Finding no port and failing to scan are told apart
    // by the text alone, as both are logged in the error colour.
    void first_log_line_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("scan_error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<brindle::Tone>("colour");
        QTest::addRow("ports found") << QStringList{"/dev/ttyUSB0|||", "/dev/ttyS0|||"} << ""
                                     << "Found 2 serial port(s)" << brindle::Tone::info;
        QTest::addRow("no ports") << QStringList() << ""
                                  << "No serial ports detected" << brindle::Tone::error;
        QTest::addRow("scan fails")
            << QStringList() << "no permission"
            << "Error scanning serial ports: no permission" << brindle::Tone::error;
    }

    void first_log_line() {
        QFETCH(QStringList, ports);
        QFETCH(QString, scan_error);
        QFETCH(QString, message);
        QFETCH(brindle::Tone, colour);
        // The fake has to be filled before the window is built, because the window scans the ports
        // while it is being built; ports added later would miss the line checked here.
        auto fake = std::make_shared<FakeSystem>();
        for (const QString& port : ports) {
            fake->ports.push_back(port_from(port));
        }
        fake->scan_error = scan_error.toStdString();
        TestWindow window(fake);
        QCOMPARE(window.log_messages(), QStringList{message});
        QCOMPARE(window.last_line_colour(), colour_name(colour));
    }

    void operation_change_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("path_enabled");
        QTest::addColumn<QString>("start_text");
        QTest::addColumn<QStringList>("lines");
        QTest::addRow("to Factory Reset") << QStringList{"reset_radio"} << false << "&Start Reset"
                                          << QStringList{"Operation mode: Factory Reset"};
        QTest::addRow("back to Flash Firmware")
            << QStringList{"reset_radio", "flash_radio"} << true << "&Start Flashing"
            << QStringList{"Operation mode: Factory Reset", "Operation mode: Flash Firmware"};
        // A click on the radio already chosen logs its line again, so two clicks give two lines
        // though the operation changes once.
        QTest::addRow("Factory Reset twice")
            << QStringList{"reset_radio", "reset_radio"} << false << "&Start Reset"
            << QStringList{"Operation mode: Factory Reset", "Operation mode: Factory Reset"};
        QTest::addRow("Flash Firmware again")
            << QStringList{"flash_radio"} << true << "&Start Flashing"
            << QStringList{"Operation mode: Flash Firmware"};
    }

    void operation_change() {
        QFETCH(QStringList, clicks);
        QFETCH(bool, path_enabled);
        QFETCH(QString, start_text);
        QFETCH(QStringList, lines);
        TestWindow window;
        QVERIFY(window.show());
        for (const QString& radio : clicks) {
            QTest::mouseClick(window.child<QRadioButton>(radio.toLatin1().constData()),
                              Qt::LeftButton);
        }
        QCOMPARE(window.child<QLineEdit>("file_entry")->isEnabled(), path_enabled);
        QCOMPARE(window.child<QPushButton>("browse_btn")->isEnabled(), path_enabled);
        QCOMPARE(window.child<QPushButton>("start_btn")->text(), start_text);
        QCOMPARE(window.child<QPushButton>("start_btn")->isEnabled(), true);
        // The log's first line is the port scan's, so the lines from the clicks start at index 1:
        // after two clicks there are three lines, and the loop below checks the colours of 1 and
        // 2.
        QCOMPARE(window.log_messages().mid(1), lines);
        for (int line = 1; line <= lines.size(); ++line) {
            QCOMPARE(window.line_colour(line), colour_name(brindle::Tone::info));
        }
        // path_enabled doubles as the expected operation: of the two kinds clicked here only a
        // flash needs a file.
        QVERIFY(
            window.gui->selection().choices().operation ==
            (path_enabled ? brindle::OperationKind::flash : brindle::OperationKind::factory_reset));
    }

    // Each kind's radio chooses that kind and no other: Start says it, the log names it, the
    // engine is handed it, and a screen reader reads the radio's own words.
    void every_kind_is_offered_by_its_radio_data() {
        // The place in kOperationKinds, which the test uses to get the kind back; a kind added to
        // that array gets its row without a change here.
        QTest::addColumn<int>("index");
        for (const brindle::OperationKind kind : brindle::kOperationKinds) {
            QTest::addRow("%s", brindle::operation_name(kind))
                << static_cast<int>(brindle::kind_index(kind));
        }
    }

    void every_kind_is_offered_by_its_radio() {
        QFETCH(int, index);
        const brindle::OperationKind kind = brindle::kOperationKinds[index];
        const brindle::OperationControls controls = brindle::operation_controls(kind);
        TestWindow window;
        QVERIFY(window.show());
        // From every other kind, so that a radio that changes nothing is seen.
        for (const brindle::OperationKind before : brindle::kOperationKinds) {
            if (before == kind) {
                continue;
            }
            // The same window goes through all passes, so the other kind is clicked first each
            // time; without that, from the second pass on the radio under test would be chosen
            // already and its click would prove nothing.
            QTest::mouseClick(
                window.child<QRadioButton>(brindle::operation_controls(before).object),
                Qt::LeftButton);
            auto* radio = window.child<QRadioButton>(controls.object);
            QTest::mouseClick(radio, Qt::LeftButton);
            QVERIFY(radio->isChecked());
            QCOMPARE(radio->text(), QString(controls.caption));
            QCOMPARE(radio->accessibleName(), QString(controls.spoken_name));
            QCOMPARE(radio->accessibleDescription(), QString(controls.description));
            // Goes through every radio, so it fails both when the one clicked is not checked and
            // when another stays checked beside it.
            for (const brindle::OperationKind other : brindle::kOperationKinds) {
                QCOMPARE(window.child<QRadioButton>(brindle::operation_controls(other).object)
                             ->isChecked(),
                         other == kind);
            }
            QCOMPARE(window.child<QPushButton>("start_btn")->text(), QString(controls.start));
            QCOMPARE(window.log_messages().last(),
                     QString("Operation mode: %1").arg(brindle::operation_name(kind)));
            QCOMPARE(window.child<QLineEdit>("file_entry")->isEnabled(),
                     brindle::sends_image(kind));
            QVERIFY(window.gui->selection().choices().operation == kind);
        }
    }

    void controls_through_an_operation_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("during");
        QTest::addColumn<bool>("after");
        // Of the operation's choices only the rate stays: the next operation takes it.
        const bool during[] = {false, false, false, false, false, true, true, false, false, true};
        // Both flag arrays follow the order of switched_controls and must have an entry for each
        // name there, as the index runs over that array's size. Ten names and two operations give
        // 20 rows.
        for (const char* operation : {"flash", "reset"}) {
            const bool reset = QString(operation) == "reset";
            // The third and fourth flags are file_entry and browse_btn: after a flash they come
            // back, after a reset they stay off, as a reset takes no file. The sixth, stop_btn,
            // runs the other way: true during the operation, false after.
            const bool after[] = {true, true, !reset, !reset, true, false, true, true, true, true};
            for (std::size_t i = 0; i < std::size(switched_controls); ++i) {
                QTest::addRow("%s: %s", operation, switched_controls[i])
                    << QString(operation) << QString(switched_controls[i]) << during[i] << after[i];
            }
        }
    }

    void controls_through_an_operation() {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(bool, during);
        QFETCH(bool, after);
        TestWindow window;
        window.child<QRadioButton>(operation == "reset" ? "reset_radio" : "flash_radio")->click();
        QWidget* control = window.child<QWidget>(name.toLatin1().constData());
        // Calls the display straight, with no operation started, so the states checked here come
        // from these two calls alone.
        window.gui->display().disable_controls();
        QCOMPARE(control->isEnabled(), during);
        window.gui->display().enable_controls();
        QCOMPARE(control->isEnabled(), after);
    }

    void enable_controls_reapplies_the_operation_data() {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("start_text");
        QTest::addColumn<QString>("line");
        QTest::addRow("flash") << "flash_radio"
                               << "&Start Flashing"
                               << "Operation mode: Flash Firmware";
        QTest::addRow("reset") << "reset_radio"
                               << "&Start Reset"
                               << "Operation mode: Factory Reset";
    }

    // enable_controls does more than switch the controls on: it leaves Start with the caption of
    // the chosen operation and logs the operation's line once more, as a click on the radio does.
    void enable_controls_reapplies_the_operation() {
        QFETCH(QString, radio);
        QFETCH(QString, start_text);
        QFETCH(QString, line);
        TestWindow window;
        window.child<QRadioButton>(radio.toLatin1().constData())->click();
        window.gui->display().disable_controls();
        // Counted after the radio's click has logged its own line, so what lies past this index
        // comes from enable_controls.
        const int lines_before = window.log_lines().size();
        window.gui->display().enable_controls();
        QCOMPARE(window.child<QPushButton>("start_btn")->text(), start_text);
        QCOMPARE(window.log_messages().mid(lines_before), QStringList{line});
        QCOMPARE(window.last_line_colour(), colour_name(brindle::Tone::info));
    }

    // Switching to Factory Reset and back mid-flash once enabled the path entry and Browse again
    // and relabelled Start: the radio buttons now take no click while an operation runs.
    void operation_switch_during_an_operation() {
        TestWindow window;
        QVERIFY(window.show());
        window.gui->display().disable_controls();
        auto* start = window.child<QPushButton>("start_btn");
        auto* path = window.child<QLineEdit>("file_entry");
        const int lines = window.log_lines().size();
        QTest::mouseClick(window.child<QRadioButton>("reset_radio"), Qt::LeftButton);
        QTest::mouseClick(window.child<QRadioButton>("flash_radio"), Qt::LeftButton);
        QVERIFY(window.child<QRadioButton>("flash_radio")->isChecked());
        QCOMPARE(start->text(), QString("&Start Flashing"));
        QVERIFY(!start->isEnabled());
        QVERIFY(!path->isEnabled());
        QVERIFY(!window.child<QPushButton>("browse_btn")->isEnabled());
        QVERIFY(window.child<QPushButton>("stop_btn")->isEnabled());
        // The count shows what the final state can't: the two clicks would end on the flash radio
        // again anyway, but had either been acted on it would have logged an Operation mode line.
        QCOMPARE(window.log_lines().size(), lines);
    }

    void choices_follow_the_controls() {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {port_from("/dev/ttyUSB0|FT232R USB UART|FTDI|USB VID:PID=0403:6001"),
                       port_from("/dev/ttyACM0|||")};
        TestWindow window(fake);
        QVERIFY(window.show());
        window.child<QComboBox>("port_combo")->setCurrentIndex(1);
        window.child<QComboBox>("baud_combo")->setCurrentText("9600");
        // Typed before Factory Reset is chosen, since that disables the path entry; the path stays
        // among the choices all the same.
        QTest::keyClicks(window.child<QLineEdit>("file_entry"), "/tmp/app.bin");
        QTest::mouseClick(window.child<QRadioButton>("reset_radio"), Qt::LeftButton);
        // The worker reads the choices from its own thread.
        brindle::OperatorChoices seen;
        // join blocks the window's thread until the reader is done, so choices has to answer
        // without the event loop: a read that waited for this thread would never end. The join
        // also makes seen ready to be compared here without a lock.
        std::thread reader([&] { seen = window.gui->selection().choices(); });
        reader.join();
        QCOMPARE(seen.port_choice, std::string("/dev/ttyACM0"));
        QVERIFY(seen.rate == brindle::LineRate::of(9600));
        QCOMPARE(seen.firmware_path, std::string("/tmp/app.bin"));
        QVERIFY(seen.operation == brindle::OperationKind::factory_reset);
    }

    void error_box_is_titled_error() {
        TestWindow window;
        window.gui->display().show_error("Please select a serial port");
        // The fake system takes the message in place of a real box, which would wait for a click;
        // exactly one must have reached it.
        QCOMPARE(window.system->messages.size(), std::size_t{1});
        QCOMPARE(window.system->messages[0].title, QString("Error"));
        QCOMPARE(window.system->messages[0].text, QString("Please select a serial port"));
    }
};

// Makes the QApplication that widgets need and runs the slots; the moc include after it supplies
// the meta-object code for a Q_OBJECT class declared in a source file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
