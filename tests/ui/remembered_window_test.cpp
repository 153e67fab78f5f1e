// The window opens with the choices of its last run: the port by what tells its device from
// another, wherever the system lists it now, and never a port that now carries another device;
// the rate, the firmware file and the operation; forgetting them brings the defaults back.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "ui/remembered_choices.h"
#include "window_fixture.h"

namespace {

// Plays two runs of the program that share nothing but a settings file. A first TestWindow over a
// FakeSystem gets its choices through the widgets and is destroyed at the end of an inner block; a
// second one, over a new fake with the same settings_file, must then open with them. The checks
// read the widgets, the selection that Start works from, and the log. Each test has its own
// temporary folder, so the order of the tests does not matter.
const QString kUsb0 = "/dev/ttyUSB0|FT232R USB UART|FTDI|USB VID:PID=0403:6001";
const QString kUsb1 = "/dev/ttyUSB1|CP2102|Silicon Labs|USB VID:PID=10c4:ea60";
const QString kAcm0 = "/dev/ttyACM0|Pico||";

// An FT232R adapter with its USB serial number.
brindle::PortRecord adapter(const std::string& name, const std::string& serial) {
    // The serial number goes in twice, inside the hardware ID text and as a field of its own. With
    // the two USB numbers it makes the identity the log shows: for serial B2, "usb:0403:6001
    // serial:B2".
    return {name,  "FT232R USB UART", "FTDI", "USB VID:PID=0403:6001 SER=" + serial, 0x0403, 0x6001,
            serial};
}

// For tests that need full records, serial numbers included. Each call makes a new fake, so only
// the settings path can link one window to the next.
std::shared_ptr<FakeSystem> bench_of(std::vector<brindle::PortRecord> ports,
                                     const QString& settings) {
    auto fake = std::make_shared<FakeSystem>();
    fake->ports = std::move(ports);
    fake->settings_file = settings;
    return fake;
}

// The same bench built from text rows, for tests where the name and the description are enough.
std::shared_ptr<FakeSystem> bench_with(const QStringList& ports, const QString& settings) {
    auto fake = std::make_shared<FakeSystem>();
    for (const QString& port : ports) {
        fake->ports.push_back(port_from(port));
    }
    fake->settings_file = settings;
    return fake;
}

}  // namespace

// Lets whole lists of ports be table columns, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(std::vector<brindle::PortRecord>)

class RememberedWindowTest : public QObject {
    Q_OBJECT
    // The user's configuration, for this run only.
    QTemporaryDir user_config;

  private slots:
    // Qt Test calls this once before the first test, so the variable is set before any window or
    // user_file() could look for the user's configuration.
    void initTestCase() {
        QVERIFY(user_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(user_config.path()));
    }

    void the_next_start_opens_with_the_last_choices_data() {
        // The first run always has two adapters with /dev/ttyUSB1 chosen; a row gives what is
        // listed at the second.
        QTest::addColumn<QStringList>("next_ports");
        QTest::addColumn<QString>("port");  // the port chosen at the next start
        QTest::addRow("same ports") << QStringList{kUsb0, kUsb1} << "/dev/ttyUSB1";
        // The remembered port is at index 2 now. A choice kept as index 1 would open /dev/ttyUSB0.
        QTest::addRow("renumbered: another port listed first")
            << QStringList{kAcm0, kUsb0, kUsb1} << "/dev/ttyUSB1";
        // A port no longer listed is not chosen: the first listed one is, as always.
        QTest::addRow("the remembered port unplugged")
            << QStringList{kAcm0, kUsb0} << "/dev/ttyACM0";
    }

    void the_next_start_opens_with_the_last_choices() {
        QFETCH(QStringList, next_ports);
        QFETCH(QString, port);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("brindle-gui.ini");
        const QString firmware = dir.filePath("app.bin");
        QFile file(firmware);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The size is checked later: the label has to show "1,000 bytes", which needs a real file
        // of that length.
        file.write(QByteArray(1000, '\x5a'));
        // Closed here so that all the bytes are on disk before a window asks for the size.
        file.close();
        {
            // The block ends this window before the next one opens, as two runs of the program
            // would follow each other.
            TestWindow window(bench_with({kUsb0, kUsb1}, settings));
            window.child<QComboBox>("port_combo")->setCurrentIndex(1);
            window.child<QComboBox>("baud_combo")->setCurrentText("921600");
            window.child<QLineEdit>("file_entry")->setText(firmware);
            window.child<QRadioButton>("reset_radio")->click();
        }
        TestWindow window(bench_with(next_ports, settings));
        QCOMPARE(window.child<QComboBox>("port_combo")->currentData().toString(), port);
        QCOMPARE(window.child<QComboBox>("baud_combo")->currentText(), QString("921600"));
        QCOMPARE(window.child<QLineEdit>("file_entry")->text(), firmware);
        QCOMPARE(window.child<QLabel>("file_info_label")->text(), QString("app.bin (1,000 bytes)"));
        QVERIFY(window.child<QRadioButton>("reset_radio")->isChecked());
        // A reset takes no file, so the entry is disabled, yet the path in it is kept for a later
        // flash.
        QVERIFY(!window.child<QLineEdit>("file_entry")->isEnabled());
        QCOMPARE(window.child<QPushButton>("start_btn")->text(), QString("&Start Reset"));
        // The widgets could look right while the selection behind them still held defaults, so
        // both are checked.
        const brindle::OperatorChoices choices = window.gui->selection().choices();
        QCOMPARE(choices.port(), port.toStdString());
        QVERIFY(choices.rate == brindle::LineRate::of(921600));
        QCOMPARE(choices.firmware_path, firmware.toStdString());
        QVERIFY(choices.operation == brindle::OperationKind::factory_reset);
        // Opening is no operation switch: the log starts as it always does.
        QCOMPARE(window.log_messages().first(),
                 QString("Found %1 serial port(s)").arg(next_ports.size()));
        // Restoring the reset must not log what a click on the button would.
        QVERIFY(!window.log_messages().contains("Operation mode: Factory Reset"));
    }

    void the_port_is_known_by_its_device_data() {
        QTest::addColumn<std::vector<brindle::PortRecord>>("first");  // the second is chosen
        QTest::addColumn<std::vector<brindle::PortRecord>>("next");
        QTest::addColumn<QString>("port");  // chosen at the next start; empty: none
        QTest::addColumn<QString>("line");  // logged at the next start; empty: nothing said
        // This port has no USB numbers, so its shown text, "/dev/pts/1 - Simulated bootloader",
        // serves as its identity.
        const brindle::PortRecord pts = port_from("/dev/pts/1|Simulated bootloader||");
        // The two adapters swap names. The chosen B2 is found on /dev/ttyUSB0, and the log tells
        // of the move.
        QTest::addRow("an adapter the system renumbered")
            << std::vector{adapter("/dev/ttyUSB0", "A1"), adapter("/dev/ttyUSB1", "B2")}
            << std::vector{adapter("/dev/ttyUSB0", "B2"), adapter("/dev/ttyUSB1", "A1")}
            << "/dev/ttyUSB0"
            << "The port of the last run, usb:0403:6001 serial:B2, is now /dev/ttyUSB0";
        // B2 is nowhere and its old name carries C3. Choosing by name would send the operation to
        // the wrong device, so nothing is chosen.
        QTest::addRow("another adapter on the port's name")
            << std::vector{adapter("/dev/ttyUSB0", "A1"), adapter("/dev/ttyUSB1", "B2")}
            << std::vector{adapter("/dev/ttyUSB0", "A1"), adapter("/dev/ttyUSB1", "C3")} << ""
            << "The port of the last run is not chosen: /dev/ttyUSB1 now carries "
               "usb:0403:6001 serial:C3, not usb:0403:6001 serial:B2";
        // The name is the same but the description is gone, so the texts differ and the port
        // counts as another device.
        QTest::addRow("another device on a pseudo-terminal")
            << std::vector{port_from("/dev/ttyS0|||"), pts}
            << std::vector{port_from("/dev/ttyS0|||"), port_from("/dev/pts/1|||")} << ""
            << "The port of the last run is not chosen: /dev/pts/1 now carries /dev/pts/1, not "
               "/dev/pts/1 - Simulated bootloader";
        // The text is unchanged, so the port is found again although it moved from index 1 to 2,
        // and there is nothing to log.
        QTest::addRow("the same device without a serial number")
            << std::vector{port_from("/dev/ttyS0|||"), pts}
            << std::vector{port_from("/dev/ttyACM0|Pico||"), port_from("/dev/ttyS0|||"), pts}
            << "/dev/pts/1"
            << "";
        // B2 is gone here too, but no other device has its name, so the usual first port is chosen
        // and nothing is said.
        QTest::addRow("the adapter unplugged: the first port, as always")
            << std::vector{adapter("/dev/ttyUSB0", "A1"), adapter("/dev/ttyUSB1", "B2")}
            << std::vector{adapter("/dev/ttyUSB0", "A1")} << "/dev/ttyUSB0"
            << "";
    }

    void the_port_is_known_by_its_device() {
        QFETCH(std::vector<brindle::PortRecord>, first);
        QFETCH(std::vector<brindle::PortRecord>, next);
        QFETCH(QString, port);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("brindle-gui.ini");
        {
            TestWindow window(bench_of(first, settings));
            window.child<QComboBox>("port_combo")->setCurrentIndex(1);
        }
        // The second pass is reached only in the rows where nothing is chosen. It reads the
        // settings the first pass left, so the refused port must still be remembered there and the
        // same line logged again.
        for (int start = 0; start < 2; ++start) {
            // A port not chosen stays not chosen, also at the start after.
            TestWindow window(bench_of(next, settings));
            auto* combo = window.child<QComboBox>("port_combo");
            // With no entry chosen the data is an empty QVariant, which reads as an empty string
            // and matches the row's "".
            QCOMPARE(combo->currentData().toString(), port);
            if (!line.isEmpty()) {
                QVERIFY2(window.log_messages().contains(line),
                         qPrintable(window.log_messages().join('\n')));
            }
            // A row that does choose a port is done after one start.
            if (!port.isEmpty()) {
                break;
            }
            QCOMPARE(window.gui->selection().choices().port(), std::string());
            QVERIFY2(window.child<QLabel>("port_info_label")->text().endsWith(": choose a port"),
                     qPrintable(window.child<QLabel>("port_info_label")->text()));
            // The list follows the system as ever, and still chooses nothing for the operator.
            window.child<QPushButton>("refresh_btn")->click();
            // An empty choice usually means the first port. Here the refresh must not fall back to
            // it, or the operator would get a device never asked for.
            QCOMPARE(combo->currentIndex(), -1);
            window.child<QPushButton>("start_btn")->click();
            // The fake collects the messages the window would show. Exactly one means that Start
            // stopped at the missing port.
            QCOMPARE(window.system->messages.size(), std::size_t{1});
            QCOMPARE(window.system->messages[0].text, QString("Please select a serial port"));
        }
    }

    // A file of a version that knew ports by their names only chooses the port by its name.
    void a_port_kept_by_its_name_is_chosen_by_it() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("brindle-gui.ini");
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With no identity in the file there is nothing to hold the adapter against, so C3 on
        // /dev/ttyUSB1 is accepted.
        file.write("[choices]\nport=/dev/ttyUSB1\n");
        file.close();
        TestWindow window(
            bench_of({adapter("/dev/ttyUSB0", "A1"), adapter("/dev/ttyUSB1", "C3")}, settings));
        QCOMPARE(window.child<QComboBox>("port_combo")->currentData().toString(),
                 QString("/dev/ttyUSB1"));
    }

    void forgotten_choices_are_the_defaults() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("brindle-gui.ini");
        {
            TestWindow window(bench_with({kUsb0, kUsb1}, settings));
            // The port, the rate and the operation are each moved off their defaults, so the
            // checks at the end can tell forgetting from never having saved.
            window.child<QComboBox>("port_combo")->setCurrentIndex(1);
            window.child<QComboBox>("baud_combo")->setCurrentText("9600");
            window.child<QRadioButton>("reset_radio")->click();
        }
        // Done after the first window is gone and before the second opens, so neither can write
        // the choices back in between.
        QVERIFY(brindle::ChoiceMemory(settings).forget());
        TestWindow window(bench_with({kUsb0, kUsb1}, settings));
        QCOMPARE(window.child<QComboBox>("port_combo")->currentIndex(), 0);
        QCOMPARE(window.child<QComboBox>("baud_combo")->currentText(), QString("115200"));
        QVERIFY(window.child<QRadioButton>("flash_radio")->isChecked());
        QCOMPARE(window.child<QPushButton>("start_btn")->text(), QString("&Start Flashing"));
    }

    // A server's port is never listed by the system: remembered, it is offered again as typed.
    void a_serial_servers_port_is_chosen_again() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("brindle-gui.ini");
        // This name is in neither listing, so the second window can have it only from the settings
        // file.
        const QString server = "rfc2217://127.0.0.1:4001";
        {
            TestWindow window(bench_with({kUsb0, kUsb1}, settings));
            // Focus and key presses need a window that is really shown.
            QVERIFY(window.show());
            auto* combo = window.child<QComboBox>("port_combo");
            combo->setFocus();
            // The keys replace a selected text; without this they would be added to the name of
            // the port already chosen.
            combo->lineEdit()->selectAll();
            QTest::keyClicks(combo->lineEdit(), server);
            // Return ends the editing, which is how the typed text becomes the choice.
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        }
        TestWindow window(bench_with({kUsb0, kUsb1}, settings));
        QCOMPARE(window.child<QComboBox>("port_combo")->currentData().toString(), server);
        // The server is put ahead of the two listed ports, and without the "(not connected)" mark
        // a missing adapter would get.
        QCOMPARE(window.child<QComboBox>("port_combo")->itemText(0), server);
        QCOMPARE(window.gui->selection().choices().port(), server.toStdString());
        QCOMPARE(window.child<QLabel>("port_info_label")->text(),
                 QString("Serial server 127.0.0.1:4001, RFC 2217: the tool sets the line rate"));
    }

    // A window given no settings file (the tests', a tool's) neither reads nor writes one: not
    // even the user's own.
    void without_a_settings_file_nothing_is_kept() {
        {
            TestWindow window(bench_with({kUsb0, kUsb1}, ""));
            // Moved off the default, so a rate kept anywhere would show in the second window.
            window.child<QComboBox>("baud_combo")->setCurrentText("9600");
        }
        TestWindow window(bench_with({kUsb0, kUsb1}, ""));
        QCOMPARE(window.child<QComboBox>("baud_combo")->currentText(), QString("115200"));
        // The path lies in the temporary folder set in initTestCase, so a settings file the user
        // really has cannot disturb this check.
        QVERIFY(!QFile::exists(brindle::ChoiceMemory::user_file()));
        // Also catches a file left under some other name. It holds because the other tests give
        // their windows a settings file of their own.
        QVERIFY(QDir(user_config.path()).isEmpty());
    }
};

QTEST_MAIN(RememberedWindowTest)
#include "remembered_window_test.moc"
