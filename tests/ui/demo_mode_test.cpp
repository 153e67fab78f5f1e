// The window as brindle-gui --demo and --port open it: the simulated bootloader's port and the
// given paths are offered first, and a whole flash and a factory reset run on the simulated
// device with the engine's real timings.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <fstream>
#include <vector>

#include "ui/demo_device.h"
#include "ui/offered_ports.h"
#include "window_fixture.h"

namespace {

// Wraps the window's port lister so that a fixed list of ports is merged with those a fake system
// reports, then reads the result back through the widgets and the log. The data rows exercise the
// merge alone, with no device behind the records. The last test puts a DemoDevice behind the
// offered port and runs two operations in the same window, so the counts it takes from the log add
// up over both. Its waits use the QTRY macros, which keep the event loop turning meanwhile.
constexpr int kDeadlineMs = 60000;

// Keeps the combo box's own order and repeats, so comparing the list also checks order and
// duplicates.
QStringList offered(const TestWindow& window) {
    auto* ports = window.child<QComboBox>("port_combo");
    QStringList texts;
    for (int i = 0; i < ports->count(); ++i) {
        texts << ports->itemText(i);
    }
    return texts;
}

// The returned function holds its own copy of first, so it stays usable after the caller's vector
// is gone.
std::function<brindle::PortLister(brindle::PortLister)> offering(
    std::vector<brindle::PortRecord> first) {
    return [first](brindle::PortLister system) {
        return brindle::offered_ports(first, std::move(system));
    };
}

}  // namespace

class DemoModeTest : public QObject {
    Q_OBJECT
  private slots:
    void given_ports_come_first_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QStringList>("offered_texts");
        QTest::addColumn<QString>("info_line");
        QTest::addRow("no system ports")
            << QStringList{"/dev/pts/7|Simulated bootloader||"} << QStringList()
            << QStringList{"/dev/pts/7 - Simulated bootloader"} << "Simulated bootloader";
        QTest::addRow("before the system's, in the order given")
            << QStringList{"/dev/pts/7|Simulated bootloader||", "/dev/serial/by-id/usb-x|||"}
            << QStringList{"/dev/ttyUSB0|FT232R USB UART|FTDI|USB VID:PID=0403:6001"}
            << QStringList{"/dev/pts/7 - Simulated bootloader", "/dev/serial/by-id/usb-x",
                           "/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]"}
            << "Simulated bootloader";
        // /dev/ttyS0 is both given and second in the system's list: it moves to the front and is
        // not repeated, so two entries remain, not three.
        QTest::addRow("a given system port is offered once, as given")
            << QStringList{"/dev/ttyS0|||"} << QStringList{"/dev/ttyACM0|||", "/dev/ttyS0|||"}
            << QStringList{"/dev/ttyS0", "/dev/ttyACM0"} << "Basic serial port";
    }

    void given_ports_come_first() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, system);
        QFETCH(QStringList, offered_texts);
        QFETCH(QString, info_line);
        auto fake = std::make_shared<FakeSystem>();
        for (const QString& port : system) {
            fake->ports.push_back(port_from(port));
        }
        std::vector<brindle::PortRecord> first;
        for (const QString& port : given) {
            first.push_back(port_from(port));
        }
        // The window and the test share the fake, so clearing its ports further down changes what
        // the next refresh finds.
        TestWindow window(fake, offering(first));
        QCOMPARE(offered(window), offered_texts);
        QCOMPARE(window.child<QComboBox>("port_combo")->currentIndex(), 0);
        QCOMPARE(window.child<QLabel>("port_info_label")->text(), info_line);
        QCOMPARE(window.log_messages(),
                 QStringList{QString("Found %1 serial port(s)").arg(offered_texts.size())});
        // Refresh Ports asks the system again and keeps the given ports first.
        fake->ports.clear();
        window.child<QPushButton>("refresh_btn")->click();
        // Only the given ports are compared, since the system's list is empty by now.
        QCOMPARE(offered(window).mid(0, given.size()), offered_texts.mid(0, given.size()));
    }

    void a_flash_and_a_factory_reset_on_the_demo_device() {
        brindle::DemoDevice demo;
        // Declared after demo, so the window is destroyed first and the device outlives it.
        TestWindow window(std::make_shared<FakeSystem>(), offering({demo.port()}));
        QVERIFY(window.show());
        QCOMPARE(window.gui->selection().choices().port_choice,
                 demo.port().name + std::string(" - Simulated bootloader"));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("firmware.bin");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is entered. Its 1000 bytes make three full packages of 256 and
        // one of 232, hence 4/4 below.
        std::ofstream(path.toStdString(), std::ios::binary) << std::string(1000, '\x5a');
        window.child<QLineEdit>("file_entry")->setText(path);
        // Each closed port must be matched by a success. The counts also agree at 0 and 0, so this
        // means something only after a wait for the closing line.
        const auto finished = [&] {
            return window.log_messages().count("Serial port closed") ==
                   window.log_messages().count("Operation completed successfully!");
        };

        window.child<QPushButton>("start_btn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.log_messages().contains("Serial port closed"), kDeadlineMs);
        QVERIFY(finished());
        QCOMPARE(window.child<QLabel>("status_label")->text(), QString("Completed"));
        QCOMPARE(window.child<QLabel>("packets_label")->text(), QString("4/4"));
        QCOMPARE(window.child<QProgressBar>("progress_bar")->value(), 100);
        // A click on a disabled button does nothing, so the second operation has to wait for this.
        QTRY_VERIFY_WITH_TIMEOUT(window.child<QPushButton>("start_btn")->isEnabled(), kDeadlineMs);

        window.child<QRadioButton>("reset_radio")->click();
        window.child<QPushButton>("start_btn")->click();
        // The first operation's line is still in the log, so the wait is for a second one.
        QTRY_COMPARE_WITH_TIMEOUT(window.log_messages().count("Serial port closed"), 2,
                                  kDeadlineMs);
        QVERIFY(finished());
        QVERIFY(window.log_messages().contains("Factory reset acknowledged"));
        QCOMPARE(window.child<QLabel>("status_label")->text(), QString("Completed"));
    }
};

QTEST_MAIN(DemoModeTest)
#include "demo_mode_test.moc"
