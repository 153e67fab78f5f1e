// No single key cuts a flash: Space, Return and Enter pressed on whatever has the keyboard focus,
// at each phase of a flash started from the keyboard, leave the flash to complete once, with the
// device holding the whole image.
#include <QApplication>
#include <QPushButton>
#include <chrono>

#include "device_bench.h"
#include "protocol/constants.h"

namespace {

using namespace std::chrono_literals;
constexpr int kDeadlineMs = 60000;
constexpr int kPackages = 40;

// A phase of the flash: the device held there, and the log line that shows it has come.
struct Phase {
    brindle::devsim::Faults faults;
    QString reached;
    bool completed = false;  // the line is the completion's; the controls are not back yet
};

}  // namespace

Q_DECLARE_METATYPE(Phase)

class StrayKeyTest : public QObject {
    Q_OBJECT
  private slots:
    void a_key_on_the_focus_changes_nothing_data() {
        QTest::addColumn<Phase>("phase");
        const auto held = [](int reply) {
            brindle::devsim::Faults faults;
            faults.hold_first_reply = reply;
            faults.hold_for = 800ms;
            return faults;
        };
        brindle::devsim::Faults late_boot;
        late_boot.answer_boot_from = 2;
        brindle::devsim::Faults paced;
        paced.turnaround = 20ms;
        QTest::addRow("waiting for the bootloader") << Phase{late_boot, "Requesting boot mode..."};
        QTest::addRow("transferring") << Phase{paced, "Package 3 acknowledged, sending package 4"};
        QTest::addRow("installing")
            << Phase{held(brindle::ACK_STARTUPDATE), "All packages transferred successfully"};
        QTest::addRow("leaving the bootloader")
            << Phase{held(brindle::ACK_EXITBOOT), "Firmware transferred, exiting boot mode. Done."};
        QTest::addRow("completed, controls not yet back")
            << Phase{{}, "Operation completed successfully!", true};
    }

    void a_key_on_the_focus_changes_nothing() {
        QFETCH(Phase, phase);
        const QByteArray image = brindle::testing::test_image(256 * kPackages);
        DeviceBench bench(phase.faults, image);
        // The unanswered boot request goes again only after the keys; the clean-up waits for
        // them too.
        brindle::testing::EngineProbe(bench.window->gui->engine()).timing().boot_resend_pause =
            1500ms;
        brindle::testing::EngineProbe(bench.window->gui->engine()).timing().cleanup_delay =
            phase.completed ? 1500ms : 150ms;
        auto* start = bench.window->child<QPushButton>("start_btn");
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged(phase.reached), kDeadlineMs);
        QVERIFY2(!bench.idle(), "the phase passed before the keys could be pressed");

        for (const QPushButton* button : bench.window->root->findChildren<QPushButton*>()) {
            QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
        }
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            QWidget* focus = bench.window->root->focusWidget();
            QVERIFY(focus != nullptr);
            QTest::keyClick(focus, key);
        }

        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(), kDeadlineMs);
        QVERIFY2(!bench.logged("Operation stopped by user"),
                 qPrintable(bench.window->log_messages().join('\n')));
        QCOMPARE(bench.count_logged("Starting Firmware Flash at "), 1);
        QCOMPARE(bench.count_logged("Operation completed successfully!"), 1);
        QCOMPARE(bench.device.completed_operations(), 1);
        const std::vector<std::uint8_t> installed = bench.device.updated_image();
        QVERIFY(QByteArray(reinterpret_cast<const char*>(installed.data()),
                           static_cast<qsizetype>(installed.size())) == image);
        int first_packages = 0;
        for (const brindle::devsim::Frame& frame : bench.device.frames()) {
            first_packages += frame.package_index == 1 ? 1 : 0;
        }
        QCOMPARE(first_packages, 1);
        // Back at Start only now, for the next device.
        QCOMPARE(bench.window->root->focusWidget(), start);
    }
};

QTEST_MAIN(StrayKeyTest)
#include "stray_key_test.moc"
