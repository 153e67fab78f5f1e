// The station window against simulated devices plugged and unplugged through links in a folder:
// panels that come with their ports and go with them, each device flashed once with its row, PASS
// and FAIL shown, Finish, Stop now and its question, and a scanned serial typed into the waiting
// panel. Every wait on a device or the station waits for a state, with a deadline that a
// sanitizer build on a busy machine still meets.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "station_bench.h"
#include "tests/support/csv_reader.h"
#include "ui/station_tally.h"

using brindle::PortPanel;

namespace {

// The record's rows, its header first.
std::vector<std::vector<std::string>> record_rows(const StationBench& bench) {
    // Reads the whole file afresh on each call, so a wait that polls this sees rows as the station
    // adds them.
    std::ifstream file(bench.folder.path_of("rec.csv"), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return brindle::testing::csv_rows(text.str());
}

// The value of column name in row.
std::string column(const std::vector<std::vector<std::string>>& rows, std::size_t row,
                   const std::string& name) {
    // Needs at least the header row, since the column is looked up there by name. With "port"
    // third in the header, row 1 gives rows[1][2]. An unknown name or a row past the end gives "",
    // which then fails the caller's comparison instead of reading out of range.
    const auto& header = rows.front();
    const auto at = std::find(header.begin(), header.end(), name);
    return at == header.end() || row >= rows.size() ? "" : rows[row][at - header.begin()];
}

// Starts a station of packages of 256 bytes and plugs dev0 with a device that answers each
// after turnaround, so that it is still flashing when the test acts; returns once it flashes.
brindle::devsim::SimulatedDevice& flashing_dev0(StationBench& bench, int packages,
                                                std::chrono::milliseconds turnaround) {
    // The turnaround sets the least time the flash can last: 32 packages at 20 ms take at least
    // 640 ms, and 64 at 50 ms at least 3.2 s. That is the time a test has to act in.
    brindle::devsim::Faults slow;
    slow.turnaround = turnaround;
    bench.start(bench.words(packages * 256));
    brindle::devsim::SimulatedDevice& device = bench.plug("dev0", slow);
    if (!QTest::qWaitFor([&] { return bench.state("dev0").startsWith("flashing"); },
                         kDeviceDeadlineMs)) {
        // Thrown rather than checked with QVERIFY, which leaves by a bare return that a function
        // returning a reference cannot use.
        throw std::runtime_error("dev0 never began flashing");
    }
    // The bench holds its devices by unique_ptr, so this reference stays valid when a later plug
    // makes the vector grow.
    return device;
}

}  // namespace

// Each test builds its own bench, so the folder, the devices, the recorded questions and the
// window start fresh and the tests do not depend on their order.
class StationWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Follows two devices from plugging in to their rows in the record. The station starts on an
    // empty folder, so the panels can only come from the links plugged afterwards.
    void panelsComeAndGoAndEachDeviceIsFlashedOnceWithItsRow() {
        StationBench bench;
        bench.start(bench.words());
        QVERIFY(bench.window->running());
        QVERIFY(bench.window->panels().empty());

        brindle::devsim::SimulatedDevice& first = bench.plug("dev0");
        brindle::devsim::SimulatedDevice& second = bench.plug("dev1");
        QTRY_COMPARE_WITH_TIMEOUT(bench.state("dev0"), QString("PASS, unplug to go on"),
                                  kDeviceDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(bench.state("dev1"), QString("PASS, unplug to go on"),
                                  kDeviceDeadlineMs);
        QCOMPARE(bench.accessible_name("dev0"), QString("dev0: PASS, unplug to go on"));
        QCOMPARE(bench.accessible_name("dev1"), QString("dev1: PASS, unplug to go on"));
        // The adapter behind the link: here the simulated device's pseudo-terminal.
        QCOMPARE(bench.window->panel(bench.port("dev0"))
                     ->findChild<QLabel*>("panel_identity_label")
                     ->text(),
                 QString::fromStdString(first.port_path()));
        // A passed device counts twice here, as completed and as waiting to be unplugged, until
        // its link goes. The tally is waited for on its own rather than assumed to change together
        // with the panels.
        QTRY_VERIFY_WITH_TIMEOUT(
            bench.window->tally().text().startsWith(
                "Completed 2, failed 0, in progress 0, waiting to be unplugged 2"),
            kDeviceDeadlineMs);

        // The verdict stays while the device stays; it goes with the device.
        bench.unplug("dev0");
        QTRY_VERIFY_WITH_TIMEOUT(bench.window->panel(bench.port("dev0")) == nullptr,
                                 kDeviceDeadlineMs);
        // Removing one link must leave the other port's panel and verdict alone.
        QCOMPARE(bench.state("dev1"), QString("PASS, unplug to go on"));

        // Each device once: a device still plugged in is not flashed again.
        QCOMPARE(first.completed_operations(), 1);
        QCOMPARE(second.completed_operations(), 1);
        // Three rows are the header and one for each device.
        QTRY_VERIFY_WITH_TIMEOUT(record_rows(bench).size() == 3, kDeviceDeadlineMs);
        const auto rows = record_rows(bench);
        QStringList ports;
        for (std::size_t row = 1; row < rows.size(); ++row) {
            QCOMPARE(column(rows, row, "outcome"), std::string("completed"));
            ports << QString::fromStdString(column(rows, row, "port"));
        }
        // The two devices may finish in either order, so the ports are sorted before the
        // comparison. The record names the link the station watched, not the pseudo-terminal
        // behind it.
        ports.sort();
        QCOMPARE(ports, QStringList({bench.port("dev0"), bench.port("dev1")}));
        // The label counts devices without the header: 2 here, where the file has 3 rows.
        QTRY_VERIFY_WITH_TIMEOUT(bench.window->findChild<QLabel*>("tally_record_label")
                                     ->text()
                                     .startsWith("Record: 2 rows written"),
                                 kDeviceDeadlineMs);
    }

    // The device receives but never answers, so the failure is the station's own finding. It must
    // show in the panel, the accessible name, the tally and the record, and leave the panel only
    // with the device.
    void aFailureIsShownWithItsReasonUntilUnplugged() {
        StationBench bench;
        brindle::RunWords words = bench.words();
        words.halt_after = 0;
        bench.start(words);
        brindle::devsim::Faults silent;
        silent.silent = true;
        bench.plug("dev0", silent);
        QTRY_VERIFY_WITH_TIMEOUT(bench.state("dev0").startsWith("FAIL: no answer"),
                                 kDeviceDeadlineMs);
        QVERIFY2(bench.accessible_name("dev0").startsWith("dev0: FAIL: no answer"),
                 qPrintable(bench.accessible_name("dev0")));
        QTRY_VERIFY_WITH_TIMEOUT(bench.window->tally().text().startsWith("Completed 0, failed 1"),
                                 kDeviceDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(record_rows(bench).size() == 2, kDeviceDeadlineMs);
        // The record has a fixed word for the outcome, while the panel shows a sentence, so the
        // two are checked separately.
        QCOMPARE(column(record_rows(bench), 1, "outcome"), std::string("no_answer"));
        bench.unplug("dev0");
        QTRY_VERIFY_WITH_TIMEOUT(bench.window->panel(bench.port("dev0")) == nullptr,
                                 kDeviceDeadlineMs);
    }

    // The second device is plugged in after Finish but while dev0 is still flashing, the one
    // moment when the station is running and yet must not take it.
    void finishTakesNoNewDeviceAndLetsThoseInProgressEnd() {
        StationBench bench;
        brindle::devsim::SimulatedDevice& first =
            flashing_dev0(bench, 32, std::chrono::milliseconds(20));
        QTest::mouseClick(bench.window->findChild<QPushButton*>("finish_btn"), Qt::LeftButton);
        brindle::devsim::SimulatedDevice& second = bench.plug("dev1");
        QTRY_COMPARE_WITH_TIMEOUT(bench.state("dev0"), QString("PASS, unplug to go on"),
                                  kDeviceDeadlineMs);
        // The station ends although dev0 is still plugged in: after Finish it does not wait for
        // the unplugging that the panel asks for.
        QTRY_VERIFY_WITH_TIMEOUT(!bench.window->running(), kDeviceDeadlineMs);
        QCOMPARE(bench.window->status_text(), QString("The station has ended"));
        QCOMPARE(first.completed_operations(), 1);
        QCOMPARE(second.completed_operations(), 0);
        // Stronger than the count above: no frame reached dev1 at all, so it was not even begun
        // and dropped.
        QVERIFY(second.frames().empty());
        // Finish interrupts nothing, so it needs no agreement.
        QVERIFY(bench.questions.empty());
    }

    // Goes through the ways to stop in turn, with one flash running throughout: Escape, closing
    // the window, Stop now refused, and Stop now agreed. The long flash keeps dev0 busy until the
    // last of them.
    void stopNowAsksNamingTheDevicesAndEscapeNeverStops() {
        StationBench bench;
        flashing_dev0(bench, 64, std::chrono::milliseconds(50));
        // The pattern takes 1 to 99 per cent, such as "dev0: flashing, 7 %", but neither 0 nor
        // 100, so the flash is truly under way when the keys and clicks come.
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression("^dev0: flashing, [1-9][0-9]? %$")
                                     .match(bench.accessible_name("dev0"))
                                     .hasMatch(),
                                 kDeviceDeadlineMs);

        // Escape raises no question here, and the running check further down shows that it did not
        // stop the station silently either.
        QTest::keyClick(bench.window.get(), Qt::Key_Escape);
        QVERIFY(bench.questions.empty());
        // Closing the window asks as Stop now does; kept going, the window stays.
        bench.accept = false;
        QVERIFY(!bench.window->close());
        QCOMPARE(bench.questions.size(), std::size_t{1});
        QPushButton* stop = bench.window->findChild<QPushButton*>("stop_now_btn");
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(bench.questions.size(), std::size_t{2});
        // Entry 0 came from closing the window and entry 1 from the button. The question must name
        // the port whose flash would be cut.
        QVERIFY2(bench.questions[1].contains(bench.port("dev0")), qPrintable(bench.questions[1]));
        QVERIFY(bench.window->running());
        QVERIFY(bench.state("dev0").startsWith("flashing"));

        // The bench's dialog returns this flag as the operator's answer, so the same button now
        // goes through.
        bench.accept = true;
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bench.state("dev0").startsWith("FAIL: interrupted by Stop now"),
                                 kDeviceDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!bench.window->running(), kDeviceDeadlineMs);
        // An interrupted flash still gets its row, next to the header.
        QTRY_VERIFY_WITH_TIMEOUT(record_rows(bench).size() == 2, kDeviceDeadlineMs);
        QCOMPARE(column(record_rows(bench), 1, "outcome"), std::string("interrupted"));
    }

    // The same call is made twice, with different effects: the first lets the flash go on, the
    // second cuts it. The state is checked between them, so a first call that already cut the
    // flash would fail here.
    void aSignalFinishesFirstThenCutsWithoutAskingAndTheWindowCloses() {
        StationBench bench;
        flashing_dev0(bench, 64, std::chrono::milliseconds(50));
        bench.window->stop_for_signal();
        QTRY_VERIFY_WITH_TIMEOUT(bench.window->status_text().startsWith("Finishing"),
                                 kDeviceDeadlineMs);
        QVERIFY(bench.state("dev0").startsWith("flashing"));
        bench.window->stop_for_signal();
        QTRY_VERIFY_WITH_TIMEOUT(bench.state("dev0").startsWith("FAIL: interrupted by Stop now"),
                                 kDeviceDeadlineMs);
        // Nothing in the test closes the window; it must go by itself once the station has been
        // cut. The bench answers questions with a refusal by default, so a question here would
        // also show up in the list checked next.
        QTRY_VERIFY_WITH_TIMEOUT(!bench.window->isVisible(), kDeviceDeadlineMs);
        QVERIFY(bench.questions.empty());
    }

    // With scan_serial set, the device must wait untouched until its serial arrives. The test
    // checks that before typing, then follows the serial into the record.
    void aScannedSerialTypedIntoTheWaitingPanelFlashesItsDevice() {
        StationBench bench;
        brindle::RunWords words = bench.words();
        words.scan_serial = true;
        bench.start(words);
        brindle::devsim::SimulatedDevice& device = bench.plug("dev0");
        QTRY_COMPARE_WITH_TIMEOUT(bench.state("dev0"), QString("waiting for the serial"),
                                  kDeviceDeadlineMs);
        auto* entry =
            bench.window->panel(bench.port("dev0"))->findChild<QLineEdit*>("panel_serial_entry");
        QVERIFY(entry->isEnabled());
        // Focus is waited for because the keys below go to whichever widget has it, not to this
        // entry directly. If the panel did not take the focus by itself, the serial would land
        // elsewhere, as it would with a real scanner.
        QTRY_VERIFY_WITH_TIMEOUT(entry->hasFocus(), kDeviceDeadlineMs);
        // No frame has gone out yet, so the flash really waits for the serial.
        QVERIFY(device.frames().empty());

        // A scanner types, then Enter, into whatever has the focus.
        QTest::keyClicks(QApplication::focusWidget(), "SN-0042");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(bench.state("dev0"), QString("PASS, unplug to go on"),
                                  kDeviceDeadlineMs);
        QCOMPARE(device.completed_operations(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(record_rows(bench).size() == 2, kDeviceDeadlineMs);
        QCOMPARE(column(record_rows(bench), 1, "unit_serial"), std::string("SN-0042"));
    }

    // Two setups, each spoiled in one respect, must be refused at Start with a message, leaving
    // the station not running.
    void aSetupThatIsNotWholeIsRefusedWithItsReason() {
        StationBench bench;
        brindle::RunWords words = bench.words();
        words.ports.clear();
        bench.start(words);
        QVERIFY(!bench.window->running());
        // The message is there as soon as the click returns, since the bench's dialog records it
        // at once, so no wait is needed.
        QCOMPARE(bench.messages.size(), std::size_t{1});
        QVERIFY2(bench.messages[0].startsWith("Error: No port to watch"),
                 qPrintable(bench.messages[0]));

        // Fresh words bring the port pattern back, so the digest is the only thing wrong this
        // time. It has the 64 digits of a SHA-256 but does not match the image.
        words = bench.words();
        words.expect_sha256 = std::string(64, 'a');
        bench.start(words);
        QVERIFY(!bench.window->running());
        // The list still holds the first refusal, so the newest message is the one to look at.
        QVERIFY2(bench.messages.back().contains("expected"), qPrintable(bench.messages.back()));
    }
};

QTEST_MAIN(StationWindowTest)
#include "station_window_test.moc"
