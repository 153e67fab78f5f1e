// What the operator can use in each phase of an operation: nothing that changes the operation,
// the file or the port while one runs; the keyboard focus on the log while it runs and on Start
// after; a failure that never reads as calm; and a word to the desktop when an operation ends
// behind another window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>

#include "devsim/simulated_device.h"
#include "testing/engine_probe.h"
#include "testing/fast_timing.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;
constexpr int kDeadlineMs = 60000;

// The controls an operator may change, by object name.
const char* const kControls[] = {"port_combo", "refresh_btn", "baud_combo",  "file_entry",
                                 "browse_btn", "flash_radio", "reset_radio", "start_btn",
                                 "stop_btn",   "clear_btn"};

// A window whose only port is a simulated device, shown, with a 40-package image chosen.
struct Bench {
    explicit Bench(brindle::devsim::Faults faults, bool shown = true) : device(faults) {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {{device.port_path(), "Simulated bootloader", "", ""}};
        window = std::make_unique<TestWindow>(fake);
        brindle::testing::EngineProbe(window->gui->engine()).timing() =
            brindle::testing::fast_timing();
        const QString path = dir.filePath("app.bin");
        std::ofstream(path.toStdString(), std::ios::binary) << std::string(256 * 40, '\x5a');
        window->child<QLineEdit>("file_entry")->setText(path);
        if (shown) {
            window->show();
            window->root->activateWindow();
        }
    }

    void click(const char* name) {
        QTest::mouseClick(window->child<QAbstractButton>(name), Qt::LeftButton);
    }
    bool logged(const QString& message) const { return window->log_messages().contains(message); }
    bool idle() const { return window->child<QPushButton>("start_btn")->isEnabled(); }

    // The enabled controls, in kControls' order.
    QStringList enabled() const {
        QStringList names;
        for (const char* name : kControls) {
            if (window->child<QWidget>(name)->isEnabled()) {
                names << name;
            }
        }
        return names;
    }

    brindle::devsim::SimulatedDevice device;
    QTemporaryDir dir;
    std::unique_ptr<TestWindow> window;
};

const QStringList kIdleFlash = {"port_combo",  "refresh_btn", "baud_combo",
                                "file_entry",  "browse_btn",  "flash_radio",
                                "reset_radio", "start_btn",   "clear_btn"};
const QStringList kIdleReset = {"port_combo",  "refresh_btn", "baud_combo", "flash_radio",
                                "reset_radio", "start_btn",   "clear_btn"};
// The rate stays: a rate chosen mid-operation is taken by the next one only.
const QStringList kRunning = {"baud_combo", "stop_btn", "clear_btn"};

}  // namespace

class OperationControlsTest : public QObject {
    Q_OBJECT
  private slots:
    void phases_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("start_text");
        QTest::addRow("before Start, flash") << "idle" << kIdleFlash << ""
                                             << "&Start Flashing";
        QTest::addRow("before Start, reset") << "idle reset" << kIdleReset << ""
                                             << "&Start Reset";
        QTest::addRow("waiting for the bootloader") << "waiting" << kRunning << "log_text"
                                                    << "&Start Flashing";
        QTest::addRow("transferring") << "transferring" << kRunning << "log_text"
                                      << "&Start Flashing";
        QTest::addRow("resetting") << "resetting" << kRunning << "log_text"
                                   << "&Start Reset";
        QTest::addRow("completed") << "completed" << kIdleFlash << "start_btn"
                                   << "&Start Flashing";
        QTest::addRow("after Done") << "stopped" << kIdleFlash << "start_btn"
                                    << "&Start Flashing";
        QTest::addRow("after a port that would not open")
            << "port failed" << kIdleFlash << "start_btn"
            << "&Start Flashing";
    }

    void phases() {
        QFETCH(QString, phase);
        QFETCH(QStringList, enabled);
        QFETCH(QString, focus);
        QFETCH(QString, start_text);
        brindle::devsim::Faults faults;
        faults.silent = phase == "waiting";
        faults.turnaround = 20ms;
        // The reset's answer comes late enough to look at the window meanwhile.
        faults.hold_first_reply = phase == "resetting" ? brindle::ACK_FACTORYRESET : 0;
        faults.hold_for = 3s;
        Bench bench(faults);
        // Focus starts where a stray Space would do harm.
        bench.window->child<QPushButton>("clear_btn")->setFocus();

        if (phase == "idle reset" || phase == "resetting") {
            bench.click("reset_radio");
        }
        if (phase == "port failed") {
            bench.window->system->ports = {{"/dev/brindle-no-such-port", "Gone", "", ""}};
            bench.click("refresh_btn");
            bench.window->child<QComboBox>("port_combo")->setCurrentIndex(0);
        }
        if (phase != "idle" && phase != "idle reset") {
            bench.click("start_btn");
        }
        if (phase == "waiting") {
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Requesting boot mode..."), kDeadlineMs);
        } else if (phase == "transferring" || phase == "stopped") {
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Package 3 acknowledged, sending package 4"),
                                     kDeadlineMs);
        } else if (phase == "resetting") {
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Sending factory reset command..."), kDeadlineMs);
        } else if (phase == "completed") {
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(),
                                     kDeadlineMs);
        } else if (phase == "port failed") {
            QTRY_VERIFY_WITH_TIMEOUT(
                bench.logged("Failed to connect to serial port") && bench.idle(), kDeadlineMs);
        }
        if (phase == "stopped") {
            bench.click("stop_btn");
            // Mid-transfer Done asks first; the answer stops the flash.
            QVERIFY(bench.window->answer_done_question("stop_button"));
        }
        QCOMPARE(bench.enabled(), enabled);
        QCOMPARE(bench.window->child<QPushButton>("start_btn")->text(), start_text);
        if (!focus.isEmpty()) {
            QWidget* has = bench.window->root->focusWidget();
            QCOMPARE(has ? has->objectName() : QString("nothing"), focus);
        }
    }

    // Switching the operation mid-flash once enabled the path entry and Browse again and
    // relabelled Start: now neither a click nor the keyboard reaches the radio buttons.
    void the_operation_cannot_be_switched_mid_flash() {
        brindle::devsim::Faults faults;
        faults.turnaround = 20ms;
        Bench bench(faults);
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Package 3 acknowledged, sending package 4"),
                                 kDeadlineMs);
        const int lines = bench.window->log_lines().size();
        bench.click("reset_radio");
        QTest::keyClick(bench.window->child<QRadioButton>("flash_radio"), Qt::Key_Right);
        QVERIFY(bench.window->child<QRadioButton>("flash_radio")->isChecked());
        QVERIFY(!bench.window->child<QLineEdit>("file_entry")->isEnabled());
        QVERIFY(!bench.window->child<QPushButton>("browse_btn")->isEnabled());
        QCOMPARE(bench.window->child<QPushButton>("start_btn")->text(), QString("&Start Flashing"));
        QVERIFY(!bench.window->log_messages().mid(lines).contains("Operation mode: Factory Reset"));
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(), kDeadlineMs);
        QVERIFY(bench.logged("Operation completed successfully!"));
    }

    // The log keeps its words; the status says what failed, in the failure's colour.
    void a_failed_connection_shows_in_the_status() {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {{"/dev/brindle-no-such-port", "Gone", "", ""}};
        TestWindow window(fake);
        auto* status = window.child<QLabel>("status_label");
        QCOMPARE(status->text(), QString("Ready"));
        window.child<QRadioButton>("reset_radio")->click();
        window.child<QPushButton>("start_btn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.child<QPushButton>("start_btn")->isEnabled(), kDeadlineMs);
        QVERIFY(window.log_messages().contains("Failed to connect to serial port"));
        QCOMPARE(status->text(), QString("Connection failed"));
        QCOMPARE(status->palette().color(QPalette::WindowText),
                 brindle::text_color(brindle::tone_color(brindle::Tone::error),
                                     status->palette().color(QPalette::Window)));
    }

    // A flash ending while the operator works in another window asks the desktop for attention;
    // one ending in front of the operator does not.
    void the_end_asks_for_attention_only_behind_other_windows_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("asked");
        QTest::addRow("window not active") << false << 1;
        QTest::addRow("window active") << true << 0;
    }

    void the_end_asks_for_attention_only_behind_other_windows() {
        QFETCH(bool, shown);
        QFETCH(int, asked);
        Bench bench({}, shown);
        if (shown) {
            QVERIFY(QTest::qWaitForWindowActive(bench.window->root.get()));
        }
        bench.window->child<QPushButton>("start_btn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(), kDeadlineMs);
        QCOMPARE(bench.window->system->attention, asked);
    }
};

QTEST_MAIN(OperationControlsTest)
#include "operation_controls_test.moc"
