// Done during a flash, at each phase, into a simulated device that paces its replies: while the
// packages go out Done asks first, and the flash runs on while the question is open; before the
// first package Done stops at once, and after the install's acknowledgement it says the firmware
// is installed and its exit from boot mode not confirmed.
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <chrono>

#include "device_bench.h"
#include "protocol/constants.h"

namespace {

using namespace std::chrono_literals;
// Runs flashes through a DeviceBench and picks the moment to press the stop button by waiting for
// a particular log line. The device's Faults make that moment long enough to act in: a short
// turnaround stretches the transfer, while silence or one held reply keeps the engine in a single
// phase. Each test then waits until the controls are back and compares the log, the status label
// and the image the device ended up with. The question box is looked up by object name under the
// window's root.
constexpr int kDeadlineMs = 60000;

// At 30 ms a reply and at least one reply a package, 240 packages take over 7 seconds and 40 over
// one, which leaves time to open the question and answer it.
brindle::devsim::Faults paced() {
    brindle::devsim::Faults faults;
    faults.turnaround = 30ms;
    return faults;
}

// Both length and bytes must match, so a partly written or empty image does not count.
bool holds(const DeviceBench& bench, const QByteArray& image) {
    const std::vector<std::uint8_t> installed = bench.device.updated_image();
    return QByteArray(reinterpret_cast<const char*>(installed.data()),
                      static_cast<qsizetype>(installed.size())) == image;
}

// A box that is closed but not yet deleted is still found by name, so a hidden one is treated as
// no question.
QMessageBox* question_of(const DeviceBench& bench) {
    auto* box = bench.window->root->findChild<QMessageBox*>("done_question");
    return box != nullptr && box->isVisible() ? box : nullptr;
}

QString status_of(const DeviceBench& bench) {
    return bench.window->child<QLabel>("status_label")->text();
}

// How the operator answers the question.
enum class Answer { escape, enter, continue_clicked, stop_clicked };

}  // namespace

// Lets the type travel through the test table, whose cells are QVariants. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(brindle::devsim::Faults)

class DoneQuestionTest : public QObject {
    Q_OBJECT
  private slots:
    void done_mid_transfer_asks_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("stops");
        QTest::addRow("Escape: flashing goes on") << Answer::escape << false;
        QTest::addRow("Enter: the default goes on") << Answer::enter << false;
        QTest::addRow("Continue flashing") << Answer::continue_clicked << false;
        QTest::addRow("Stop flashing") << Answer::stop_clicked << true;
    }

    void done_mid_transfer_asks() {
        QFETCH(Answer, answer);
        QFETCH(bool, stops);
        // 61,440 bytes go out as 240 packages of 256, the total the question names.
        const QByteArray image = brindle::testing::test_image(256 * 240);
        DeviceBench bench(paced(), image);
        bench.click("start_btn");
        // This line proves that packages are going out; pressed before the first one, Done would
        // stop without asking.
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Package 3 acknowledged, sending package 4"),
                                 kDeadlineMs);
        bench.click("stop_btn");

        // Becomes null if the box is deleted, so the later checks never follow a dangling pointer.
        QPointer<QMessageBox> question;
        QTRY_VERIFY((question = question_of(bench)) != nullptr);
        QVERIFY2(question->text().startsWith("Stop flashing app.bin to " +
                                             QString::fromStdString(bench.device.port_path()) +
                                             "?\n\nPackage "),
                 qPrintable(question->text()));
        // The package number and the byte count move on while the flash runs, so only the fixed
        // parts around them are compared.
        QVERIFY2(question->text().contains(" of 240 is being sent: "),
                 qPrintable(question->text()));
        QVERIFY2(question->text().endsWith(" bytes acknowledged.\n\nIf the flash stops now, the "
                                           "device will have no working firmware until it is "
                                           "flashed again."),
                 qPrintable(question->text()));
        QVERIFY(question->defaultButton() != nullptr);
        QCOMPARE(question->defaultButton()->text(), QString("Continue flashing"));
        // With one button serving as both default and escape, neither a stray Enter nor a stray
        // Escape can stop the flash.
        QCOMPARE(question->escapeButton(), question->defaultButton());
        QVERIFY(question->isModal());

        // The flash runs on while the question is open, and the question follows it.
        const QString asked = question->text();
        // Ten more frames while the box is up show that the modal question does not hold up the
        // engine.
        const std::size_t frames = bench.device.record().frames.size();
        QTRY_VERIFY_WITH_TIMEOUT(bench.device.record().frames.size() >= frames + 10, kDeadlineMs);
        // It must still be the same box, not one closed and opened again.
        QVERIFY(question_of(bench) == question);
        QTRY_VERIFY_WITH_TIMEOUT(question != nullptr && question->text() != asked, kDeadlineMs);
        QVERIFY(!bench.idle());

        switch (answer) {
            case Answer::escape:
                QTest::keyClick(question, Qt::Key_Escape);
                break;
            case Answer::enter:
                QTest::keyClick(question, Qt::Key_Return);
                break;
            case Answer::continue_clicked:
                QTest::mouseClick(question->findChild<QPushButton*>("continue_button"),
                                  Qt::LeftButton);
                break;
            case Answer::stop_clicked:
                QTest::mouseClick(question->findChild<QPushButton*>("stop_button"), Qt::LeftButton);
                break;
        }
        // From here the two outcomes differ, but in both the question goes away and the controls
        // return.
        QTRY_VERIFY(question_of(bench) == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(bench.idle(), kDeadlineMs);
        const QString log = bench.window->log_messages().join('\n');
        if (stops) {
            QVERIFY2(bench.logged("Operation stopped by user"), qPrintable(log));
            QCOMPARE(status_of(bench), QString("Stopped"));
            // A stopped flash must leave neither the whole image nor a completed operation on the
            // device.
            QVERIFY(!holds(bench, image));
            QCOMPARE(bench.device.completed_operations(), 0);
        } else {
            // The closing line is waited for separately, so the counts below are taken from a
            // finished operation.
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);
            QVERIFY2(!bench.logged("Operation stopped by user"), qPrintable(log));
            QCOMPARE(bench.count_logged("Operation completed successfully!"), 1);
            QVERIFY(holds(bench, image));
            QCOMPARE(bench.device.completed_operations(), 1);
        }
    }

    // Left open, the question closes by itself when the flash ends, and stops nothing.
    void the_question_closes_when_the_flash_ends() {
        // Forty packages are enough to open the question after the third and few enough to finish
        // soon with nobody answering it.
        const QByteArray image = brindle::testing::test_image(256 * 40);
        DeviceBench bench(paced(), image);
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Package 3 acknowledged, sending package 4"),
                                 kDeadlineMs);
        bench.click("stop_btn");
        QTRY_VERIFY(question_of(bench) != nullptr);
        // Both conditions belong to one wait, because the log line and the enabled button need not
        // come at the same moment.
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(), kDeadlineMs);
        QVERIFY(question_of(bench) == nullptr);
        QVERIFY2(!bench.logged("Operation stopped by user"),
                 qPrintable(bench.window->log_messages().join('\n')));
        QCOMPARE(status_of(bench), QString("Completed"));
        QVERIFY(holds(bench, image));
    }

    // Where stopping cuts no transfer, Done asks nothing, and says what the stop leaves.
    void done_stops_at_once_data() {
        QTest::addColumn<brindle::devsim::Faults>("faults");
        QTest::addColumn<QString>("reached");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("installed");
        brindle::devsim::Faults silent;
        // Without any reply the engine cannot get past its request for boot mode, so Done is sure
        // to come before the first package.
        silent.silent = true;
        brindle::devsim::Faults exit_held;
        // Holding this one reply for 3 seconds opens a gap in which the install is acknowledged
        // but the exit is not, and Done is pressed in it.
        exit_held.hold_first_reply = brindle::ACK_EXITBOOT;
        exit_held.hold_for = 3000ms;
        QTest::addRow("before the first package: the bootloader silent")
            << silent << "Requesting boot mode..."
            << "Operation stopped by user"
            << "Stopped" << false;
        QTest::addRow("after the install's acknowledgement")
            << exit_held << "Firmware transferred, exiting boot mode. Done."
            << "Firmware installed; the exit from boot mode was not confirmed"
            << "Installed, exit not confirmed" << true;
    }

    void done_stops_at_once() {
        QFETCH(brindle::devsim::Faults, faults);
        QFETCH(QString, reached);
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(bool, installed);
        const QByteArray image = brindle::testing::test_image(256 * 8);
        DeviceBench bench(faults, image);
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged(reached), kDeadlineMs);
        bench.click("stop_btn");
        // Checked right after the click and again once the window is idle, so a question that
        // opened late and stayed would be caught too.
        QVERIFY(question_of(bench) == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(bench.idle(), kDeadlineMs);
        QVERIFY(question_of(bench) == nullptr);
        const QString log = bench.window->log_messages().join('\n');
        QVERIFY2(bench.logged(line), qPrintable(log));
        QCOMPARE(status_of(bench), status);
        // The plain stop line must be there in the first row and absent in the second: once the
        // firmware is installed, the log must not say only that the user stopped.
        QCOMPARE(bench.logged("Operation stopped by user"), line == "Operation stopped by user");
        QCOMPARE(holds(bench, image), installed);
    }
};

QTEST_MAIN(DoneQuestionTest)
#include "done_question_test.moc"
