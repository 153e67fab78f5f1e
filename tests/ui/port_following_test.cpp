// The port choice follows the adapters on the bench without Refresh Ports, keeps the chosen port
// while it is listed, shows a pulled-out chosen port as not connected instead of replacing it,
// and the info line follows the choice.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "devsim/simulated_device.h"
#include "testing/engine_probe.h"
#include "testing/fast_timing.h"
#include "window_fixture.h"

namespace {

// Runs a real window over a FakeSystem whose ports list stands for the bench. A test fills the
// list, opens a TestWindow, picks an entry in port_combo, then replaces the list and reads back
// the combo, the info label, the log and the selection. Apart from the Refresh Ports test, nothing
// tells the window of the change, so the checks poll until the window has noticed it. The fake
// must be filled before the window is built, because index 1 is chosen right after without a wait.
constexpr int kDeadlineMs = 20000;

// Name, description, manufacturer and hardware ID, parted by bars for port_from. This row is
// offered as "/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]".
const QString kUsb0 = "/dev/ttyUSB0|FT232R USB UART|FTDI|USB VID:PID=0403:6001";
const QString kUsb1 = "/dev/ttyUSB1|CP2102|Silicon Labs|USB VID:PID=10c4:ea60";
// The three bars keep the empty fields in place; a port with nothing but a name is offered as the
// bare name.
const QString kS0 = "/dev/ttyS0|||";

// Keeps the order of the rows, which the expected combo texts rely on.
std::vector<brindle::PortRecord> ports_of(const QStringList& rows) {
    std::vector<brindle::PortRecord> ports;
    for (const QString& row : rows) {
        ports.push_back(port_from(row));
    }
    return ports;
}

// Reads the visible texts rather than the item data, so one comparison covers the order, the count
// and the "(not connected)" mark.
QStringList offered(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

}  // namespace

class PortFollowingTest : public QObject {
    Q_OBJECT
  private slots:
    // Two adapters on the bench, the second chosen; each row changes what the system lists.
    void the_choice_stays_on_its_port_data() {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("info_line");
        QTest::addColumn<QString>("log_line");
        // The new port goes in front, so the chosen one moves from index 1 to 2. A choice kept by
        // index would land on /dev/ttyUSB0.
        QTest::addRow("a third adapter plugged in ahead of it")
            << QStringList{kS0, kUsb0, kUsb1}
            << QStringList{"/dev/ttyS0", "/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]",
                           "/dev/ttyUSB1 - CP2102 (Silicon Labs) [USB]"}
            << "/dev/ttyUSB1 - CP2102 (Silicon Labs) [USB]"
            << "CP2102 | Manufacturer: Silicon Labs | HWID: USB VID:PID=10c4:ea60"
            << "Serial port plugged in: /dev/ttyS0";
        // Here the chosen port moves from index 1 to 0, and the old index points past the end of
        // the list.
        QTest::addRow("the other adapter pulled out")
            << QStringList{kUsb1} << QStringList{"/dev/ttyUSB1 - CP2102 (Silicon Labs) [USB]"}
            << "/dev/ttyUSB1 - CP2102 (Silicon Labs) [USB]"
            << "CP2102 | Manufacturer: Silicon Labs | HWID: USB VID:PID=10c4:ea60"
            << "Serial port removed: /dev/ttyUSB0";
        // The system lists one port but two are offered: the missing choice keeps an entry of its
        // own after the listed ones.
        QTest::addRow("the chosen adapter pulled out")
            << QStringList{kUsb0}
            << QStringList{"/dev/ttyUSB0 - FT232R USB UART (FTDI) [USB]",
                           "/dev/ttyUSB1 (not connected)"}
            << "/dev/ttyUSB1 (not connected)"
            << "/dev/ttyUSB1 is not connected: plug its adapter in again or choose another port"
            << "Serial port removed: /dev/ttyUSB1";
    }

    void the_choice_stays_on_its_port() {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, texts);
        QFETCH(QString, current);
        QFETCH(QString, info_line);
        QFETCH(QString, log_line);
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = ports_of({kUsb0, kUsb1});
        TestWindow window(fake);
        auto* combo = window.child<QComboBox>("port_combo");
        combo->setCurrentIndex(1);
        QCOMPARE(window.child<QLabel>("port_info_label")->text(),
                 QString("CP2102 | Manufacturer: Silicon Labs | HWID: USB VID:PID=10c4:ea60"));

        // The window shares this fake, so the new list is what its next listing gets.
        fake->ports = ports_of(listed);
        // In each row the expected texts differ from the two opening ones, so this wait cannot end
        // before the change has been seen.
        QTRY_COMPARE_WITH_TIMEOUT(offered(combo), texts, kDeadlineMs);
        QCOMPARE(combo->currentText(), current);
        QCOMPARE(window.child<QLabel>("port_info_label")->text(), info_line);
        QVERIFY2(window.log_messages().contains(log_line),
                 qPrintable(window.log_messages().join('\n')));
        // Start goes to the chosen port, whatever came or went around it.
        QCOMPARE(window.gui->selection().choices().port(), std::string("/dev/ttyUSB1"));
    }

    // Refresh Ports keeps the choice too.
    void refresh_keeps_the_choice() {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = ports_of({kUsb0, kUsb1});
        TestWindow window(fake);
        auto* combo = window.child<QComboBox>("port_combo");
        combo->setCurrentIndex(1);
        // No event loop runs between this line and the click, so only the click itself can bring
        // the third port in.
        fake->ports = ports_of({kS0, kUsb0, kUsb1});
        window.child<QPushButton>("refresh_btn")->click();
        // The item data holds the bare port name, whatever description the text shows.
        QCOMPARE(combo->currentData().toString(), QString("/dev/ttyUSB1"));
        QCOMPARE(window.log_messages().last(), QString("Found 3 serial port(s)"));
    }

    // A chosen port that comes back is chosen as it was, ready for Start.
    void a_port_plugged_in_again_is_chosen_again() {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = ports_of({kUsb0, kUsb1});
        TestWindow window(fake);
        auto* combo = window.child<QComboBox>("port_combo");
        combo->setCurrentIndex(1);
        fake->ports = ports_of({kUsb0});
        // Without this wait the port could be back before a listing missed it, and the last wait
        // would pass with nothing tested.
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), QString("/dev/ttyUSB1 (not connected)"),
                                  kDeadlineMs);
        fake->ports = ports_of({kUsb0, kUsb1});
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(),
                                  QString("/dev/ttyUSB1 - CP2102 (Silicon Labs) [USB]"),
                                  kDeadlineMs);
        // The returned port takes the place of its "(not connected)" entry; a leftover would make
        // three.
        QCOMPARE(combo->count(), 2);
    }

    // While an operation runs the list stands still: the port in use is not listed again.
    void nothing_changes_while_an_operation_runs() {
        // Silent, so that the operation is still running when the wait below is over. Declared
        // before the window, the device is destroyed after it.
        brindle::devsim::SimulatedDevice device({.silent = true});
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {{device.port_path(), "Simulated bootloader", "", ""}};
        TestWindow window(fake);
        // Set before Start, so that the operation runs with the short times from its first step.
        brindle::testing::EngineProbe(window.gui->engine()).timing() =
            brindle::testing::fast_timing();
        window.child<QRadioButton>("reset_radio")->click();
        auto* combo = window.child<QComboBox>("port_combo");
        const QStringList before = offered(combo);
        window.child<QPushButton>("start_btn")->click();
        // The ports may change only once the operation has begun; earlier, the window could
        // rightly follow the change.
        QTRY_VERIFY_WITH_TIMEOUT(window.log_messages().contains("Requesting boot mode..."),
                                 kDeadlineMs);
        fake->ports = ports_of({kUsb0});
        // Several of the watcher's seconds pass; a change would have shown by then.
        QTest::qWait(3000);
        // qWait keeps the event loop running, so a watcher still at work would have had its chance
        // to change the list.
        QCOMPARE(offered(combo), before);
        window.child<QPushButton>("stop_btn")->click();
        // Following resumes after Stop: /dev/ttyUSB0 is listed now, and the device's port, chosen
        // but no longer listed, makes the second entry.
        QTRY_COMPARE_WITH_TIMEOUT(offered(combo).size(), 2, kDeadlineMs);
    }
};

QTEST_MAIN(PortFollowingTest)
#include "port_following_test.moc"
