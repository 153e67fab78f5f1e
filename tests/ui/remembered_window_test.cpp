// The window opens with the choices of its last run: the port by its name while it is listed,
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

const QString kUsb0 = "/dev/ttyUSB0|FT232R USB UART|FTDI|USB VID:PID=0403:6001";
const QString kUsb1 = "/dev/ttyUSB1|CP2102|Silicon Labs|USB VID:PID=10c4:ea60";
const QString kAcm0 = "/dev/ttyACM0|Pico||";

std::shared_ptr<FakeSystem> bench_with(const QStringList& ports, const QString& settings) {
    auto fake = std::make_shared<FakeSystem>();
    for (const QString& port : ports) {
        fake->ports.push_back(port_from(port));
    }
    fake->settings_file = settings;
    return fake;
}

}  // namespace

class RememberedWindowTest : public QObject {
    Q_OBJECT
    // The user's configuration, for this run only.
    QTemporaryDir user_config;

  private slots:
    void initTestCase() {
        QVERIFY(user_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(user_config.path()));
    }

    void the_next_start_opens_with_the_last_choices_data() {
        QTest::addColumn<QStringList>("next_ports");
        QTest::addColumn<QString>("port");  // the port chosen at the next start
        QTest::addRow("same ports") << QStringList{kUsb0, kUsb1} << "/dev/ttyUSB1";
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
        file.write(QByteArray(1000, '\x5a'));
        file.close();
        {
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
        QVERIFY(!window.child<QLineEdit>("file_entry")->isEnabled());
        QCOMPARE(window.child<QPushButton>("start_btn")->text(), QString("&Start Reset"));
        const brindle::OperatorChoices choices = window.gui->selection().choices();
        QCOMPARE(choices.port(), port.toStdString());
        QVERIFY(choices.rate == brindle::LineRate::of(921600));
        QCOMPARE(choices.firmware_path, firmware.toStdString());
        QVERIFY(choices.operation == brindle::OperationKind::factory_reset);
        // Opening is no operation switch: the log starts as it always does.
        QCOMPARE(window.log_messages().first(),
                 QString("Found %1 serial port(s)").arg(next_ports.size()));
        QVERIFY(!window.log_messages().contains("Operation mode: Factory Reset"));
    }

    void forgotten_choices_are_the_defaults() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("brindle-gui.ini");
        {
            TestWindow window(bench_with({kUsb0, kUsb1}, settings));
            window.child<QComboBox>("port_combo")->setCurrentIndex(1);
            window.child<QComboBox>("baud_combo")->setCurrentText("9600");
            window.child<QRadioButton>("reset_radio")->click();
        }
        QVERIFY(brindle::ChoiceMemory(settings).forget());
        TestWindow window(bench_with({kUsb0, kUsb1}, settings));
        QCOMPARE(window.child<QComboBox>("port_combo")->currentIndex(), 0);
        QCOMPARE(window.child<QComboBox>("baud_combo")->currentText(), QString("115200"));
        QVERIFY(window.child<QRadioButton>("flash_radio")->isChecked());
        QCOMPARE(window.child<QPushButton>("start_btn")->text(), QString("&Start Flashing"));
    }

    // A window given no settings file (the tests', a tool's) neither reads nor writes one: not
    // even the user's own.
    void without_a_settings_file_nothing_is_kept() {
        {
            TestWindow window(bench_with({kUsb0, kUsb1}, ""));
            window.child<QComboBox>("baud_combo")->setCurrentText("9600");
        }
        TestWindow window(bench_with({kUsb0, kUsb1}, ""));
        QCOMPARE(window.child<QComboBox>("baud_combo")->currentText(), QString("115200"));
        QVERIFY(!QFile::exists(brindle::ChoiceMemory::user_file()));
        QVERIFY(QDir(user_config.path()).isEmpty());
    }
};

QTEST_MAIN(RememberedWindowTest)
#include "remembered_window_test.moc"
