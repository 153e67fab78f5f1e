// Whole operations from the window's own controls against the simulated device.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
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
// Milliseconds, the upper bound of each QTRY wait below. A wait returns as soon as its condition
// holds, so the figure costs time only when a test is about to fail.
constexpr int kDeadlineMs = 60000;

// Since 13 * 256 is a multiple of 256, the first term repeats in every 256-byte block; adding i /
// 256 makes neighbouring blocks differ. Byte 0 is 0 and byte 256 is 3329 % 256 = 1, so a package
// stored in its neighbour's place shows up when images are compared.
std::vector<std::uint8_t> image_of(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    return image;
}

// A window whose only port is a simulated device, with a firmware file chosen.
struct Bench {
    // The default of 1000 bytes is no multiple of 256, so the last package is a short one: three
    // of 256 bytes and one of 232.
    explicit Bench(brindle::devsim::Faults faults = {}, std::size_t image_size = 1000,
                   const std::string& description = "Simulated bootloader",
                   const std::string& manufacturer = "")
        : device(faults),
          image(image_of(image_size)),
          window(fake_for(device, description, manufacturer)) {
        // The window's timing has to be copied before the next statement overwrites it, because
        // one test puts it back.
        window_timing = brindle::testing::EngineProbe(window.gui->engine()).timing();
        brindle::testing::EngineProbe(window.gui->engine()).timing() =
            brindle::testing::fast_timing();
        path = dir.filePath("app.bin");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the window is given its path.
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
        window.child<QLineEdit>("file_entry")->setText(path);
    }

    // Static because the constructor calls it while window is still being initialised. It reads
    // the port path from the device, which must exist by then.
    static std::shared_ptr<FakeSystem> fake_for(const brindle::devsim::SimulatedDevice& device,
                                                const std::string& description,
                                                const std::string& manufacturer) {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {{device.port_path(), description, manufacturer, ""}};
        return fake;
    }

    void click(const char* button) {
        QTest::mouseClick(window.child<QPushButton>(button), Qt::LeftButton);
    }

    // Matches a whole log line with its time stamp removed, not a part of one.
    bool logged(const QString& message) const { return window.log_messages().contains(message); }

    // The order of the members matters. window is built from device's port path, so device comes
    // first; destruction runs in reverse, so the window goes while the device and the directory
    // with the firmware file still exist.
    brindle::devsim::SimulatedDevice device;
    std::vector<std::uint8_t> image;
    QTemporaryDir dir;
    QString path;
    TestWindow window;
    brindle::Timing window_timing;  // the window's own, which the tests shorten
};

}  // namespace

// Each test builds its own window, and its own device where it needs one, so no state passes from
// one test to the next.
class WindowOperationTest : public QObject {
    Q_OBJECT
  private slots:
    void flash_runs_to_completion_and_gives_the_controls_back() {
        Bench bench;
        bench.click("start_btn");
        QVERIFY(!bench.window.child<QPushButton>("start_btn")->isEnabled());
        QVERIFY(bench.window.child<QPushButton>("stop_btn")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);
        // The closing line in the log and the return of the controls are separate events, so each
        // gets its own wait; the checks after this rely on both.
        QTRY_VERIFY_WITH_TIMEOUT(bench.window.child<QPushButton>("start_btn")->isEnabled(),
                                 kDeadlineMs);

        QVERIFY(bench.device.image() == bench.image);
        QVERIFY(!bench.window.child<QPushButton>("stop_btn")->isEnabled());
        QCOMPARE(bench.window.log_messages().last(), QString("Operation mode: Flash Firmware"));
        QCOMPARE(bench.window.child<QLabel>("status_label")->text(), QString("Completed"));
        QCOMPARE(bench.window.child<QProgressBar>("progress_bar")->value(), 100);
        // 1000 bytes make 4 packages of at most 256. The last starts at 3 * 256 = 768, which is
        // the 0x00000300 expected as the current address.
        QCOMPARE(bench.window.child<QLabel>("packets_label")->text(), QString("4/4"));
        QCOMPARE(bench.window.child<QLabel>("current_label")->text(), QString("0x00000300"));
        QCOMPARE(bench.window.child<QLabel>("baud_display_label")->text(), QString("115200"));
        const QStringList log = bench.window.log_messages();
        QVERIFY(log.indexOf("Starting Firmware Flash at 115200 baud") <
                log.indexOf("All packages transferred successfully"));
    }

    // The rate stays open to the operator during an operation and is the next operation's:
    // changes from the controls once the line is open, made without letting the window's event
    // loop run, leave the flash as Start fixed it, to its end, even at 9600, where a flash ends
    // otherwise.
    void changing_the_rate_during_a_flash_leaves_the_open_line_alone() {
        Bench bench({.turnaround = std::chrono::milliseconds(5)}, 256 * 12);
        auto* rate = bench.window.child<QComboBox>("baud_combo");
        bench.click("start_btn");
        // A first frame at the device proves that the line is open, so every change below comes
        // after Start has fixed the rate.
        QVERIFY(bench.device.wait_for_frames(1, 60s));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        int changes = 0;
        // This loop never returns to the event loop, so the flash has to advance without it. It
        // ends on completion or at the deadline, and the check after it tells which.
        while (bench.device.completed_operations() == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            rate->setCurrentText(changes++ % 2 == 0 ? "230400" : "9600");
        }
        QCOMPARE(bench.device.completed_operations(), 1);
        // Even counts choose 230400 and odd ones 9600, so two changes are the fewest that set both
        // rates during the flash.
        QVERIFY(changes > 1);
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);

        QVERIFY(bench.device.updated_image() == bench.image);
        QCOMPARE(bench.device.line_settings().baud, 115200);
        const QStringList log = bench.window.log_messages();
        QVERIFY(log.contains("Starting Firmware Flash at 115200 baud"));
        const qsizetype transferred = log.indexOf("All packages transferred successfully");
        // Guards the slice below: the line must be present, and three more must follow it. Found
        // at index 20, it needs a log of at least 24 lines.
        QVERIFY(transferred >= 0 && transferred + 3 < log.size());
        QCOMPARE(log.mid(transferred + 1, 3),
                 QStringList({"115200", "Firmware transferred, exiting boot mode. Done.",
                              "Operation completed successfully!"}));
        QCOMPARE(bench.window.gui->display().last_outcome(),
                 std::optional(brindle::Outcome::completed));
    }

    // A port that reports its maker but no description is offered as "/dev/pts/N (Acme)", a text
    // with no " - " to end the name: the window opens the port it listed.
    void a_port_listed_without_a_description_is_the_port_opened() {
        Bench bench({}, 1000, "", "Acme");
        const std::string port = bench.device.port_path();
        QCOMPARE(bench.window.child<QComboBox>("port_combo")->currentText(),
                 QString::fromStdString(port + " (Acme)"));
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);
        QVERIFY(bench.device.image() == bench.image);
        // The port is opened by its bare name; the maker in brackets belongs only to the text in
        // the list.
        QVERIFY(bench.logged(QString::fromStdString("Connected to " + port + " at 115200 baud")));
    }

    // The window keeps the device's pauses, as the command line does: a bootloader busy after
    // package 1 (erasing, say) hears package 2 with the window's own timing.
    void a_flash_gives_the_device_its_pause_after_package_1() {
        // Half the pause the tool gives, as in the command line's test.
        Bench bench({.busy_after_first_package = brindle::Timing{}.after_first_package / 2},
                    256 * 3);
        // Replaces the shortened timing set by Bench and must come before Start, since the
        // shortened pauses are not the ones under test.
        brindle::testing::EngineProbe(bench.window.gui->engine()).timing() = bench.window_timing;
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);
        const std::vector<std::string> errors = bench.device.errors();
        // front() must not be called on an empty vector, hence the choice of text. The pointer
        // stays valid because errors is a local copy.
        QVERIFY2(errors.empty(), errors.empty() ? "" : errors.front().c_str());
        QVERIFY(bench.device.updated_image() == bench.image);
    }

    void factory_reset_from_the_window() {
        Bench bench;
        bench.window.child<QRadioButton>("reset_radio")->click();
        QCOMPARE(bench.window.child<QPushButton>("start_btn")->text(), QString("&Start Reset"));
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);
        QCOMPARE(bench.device.completed_operations(), 1);
        QVERIFY(bench.logged("Factory reset acknowledged"));
        // The mode line follows the closing of the port, so it may not be there yet and is waited
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(bench.window.log_messages().last(),
                                  QString("Operation mode: Factory Reset"), kDeadlineMs);
    }

    void start_without_a_port_shows_the_error_box_only() {
        // The default fake system lists no ports, so there is nothing to select. Its message
        // dialog only records the request, which lets click() return.
        TestWindow window;
        window.child<QPushButton>("start_btn")->click();
        QCOMPARE(window.system->messages.size(), std::size_t{1});
        QCOMPARE(window.system->messages[0].title, QString("Error"));
        QCOMPARE(window.system->messages[0].text, QString("Please select a serial port"));
        QVERIFY(window.child<QPushButton>("start_btn")->isEnabled());
        QVERIFY(!window.child<QPushButton>("stop_btn")->isEnabled());
    }

    void done_ends_the_operation_and_start_runs_again() {
        // Forty packages at this turnaround leave most of the transfer to come when package 3 is
        // logged, so Done arrives in the middle of it.
        Bench bench({.turnaround = std::chrono::milliseconds(20)}, 256 * 40);
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Package 3 acknowledged, sending package 4"),
                                 kDeadlineMs);
        bench.click("stop_btn");
        // Mid-transfer Done asks first; the answer stops the flash.
        QVERIFY(bench.window.answer_done_question("stop_button"));
        // The slice runs to the end of the log, so any further line from the stopped operation
        // would make the comparison fail.
        const QStringList after_done = bench.window.log_messages().mid(
            bench.window.log_messages().indexOf("Operation stopped by user"));
        QCOMPARE(after_done,
                 (QStringList{"Operation stopped by user", "Operation mode: Flash Firmware"}));
        QCOMPARE(bench.window.child<QLabel>("status_label")->text(), QString("Stopped"));
        QVERIFY(bench.window.child<QPushButton>("start_btn")->isEnabled());

        // Nothing of the stopped operation follows, and the next Start takes the port over.
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);
        QVERIFY(bench.device.image() == bench.image);
        const QStringList log = bench.window.log_messages();
        // Start's line must come directly after the two lines of the stop, which shows that
        // nothing was logged late in between.
        QCOMPARE(log.mid(log.indexOf("Operation stopped by user"), 3),
                 (QStringList{"Operation stopped by user", "Operation mode: Flash Firmware",
                              "Starting Firmware Flash at 115200 baud"}));
    }

    void a_stopped_resets_late_answer_does_not_complete_the_next_flash() {
        Bench bench({.hold_first_reply = brindle::ACK_FACTORYRESET, .hold_for = 800ms});
        // Only this pause returns to its default; the others stay shortened.
        brindle::testing::EngineProbe(bench.window.gui->engine()).timing().boot_resend_pause =
            brindle::Timing{}.boot_resend_pause;
        bench.window.child<QRadioButton>("reset_radio")->click();
        bench.click("start_btn");
        // Waits until the reset request is the last frame the device has received. Its answer is
        // held for 800 ms, so Done is pressed while that answer is still outstanding.
        QVERIFY(bench.device.wait_until(
            [](const std::vector<brindle::devsim::Frame>& frames) {
                return !frames.empty() &&
                       frames.back().kind == brindle::devsim::FrameKind::FactoryReset;
            },
            60s));
        bench.click("stop_btn");

        bench.window.child<QRadioButton>("flash_radio")->click();
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);
        QVERIFY(bench.device.updated_image() == bench.image);
        const QStringList log = bench.window.log_messages();
        // Cuts off the reset's own lines, so that only what was logged from the flash's start
        // onward is judged.
        const QStringList flash = log.mid(log.indexOf("Starting Firmware Flash at 115200 baud"));
        QVERIFY(!flash.contains("Factory reset acknowledged"));
        QVERIFY(flash.indexOf("All packages transferred successfully") <
                flash.indexOf("Operation completed successfully!"));
        QCOMPARE(bench.window.gui->display().last_outcome(),
                 std::optional(brindle::Outcome::completed));
    }

    void a_port_that_fails_to_open_gives_the_controls_back() {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {{"/dev/brindle-no-such-port", "Gone", "", ""}};
        TestWindow window(fake);
        window.child<QRadioButton>("reset_radio")->click();
        window.child<QPushButton>("start_btn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.child<QPushButton>("start_btn")->isEnabled(), kDeadlineMs);
        QVERIFY(!window.child<QPushButton>("stop_btn")->isEnabled());
        const QStringList log = window.log_messages();
        QVERIFY(log.contains("Failed to connect to serial port"));
        QCOMPARE(window.gui->display().last_outcome(),
                 std::optional(brindle::Outcome::port_failure));
    }

    void closing_the_window_mid_transfer_ends_at_once_with_the_port_closed() {
        Bench bench({.turnaround = std::chrono::milliseconds(20)}, 256 * 40);
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Package 3 acknowledged, sending package 4"),
                                 kDeadlineMs);
        // Fetched while the engine exists, because the engine goes with the window. The port is
        // queried again after that, so this handle has to outlive both.
        const auto port = brindle::testing::EngineProbe(bench.window.gui->engine()).port();
        QVERIFY(port && port->is_open());
        const auto start = std::chrono::steady_clock::now();
        // Deleting root deletes the window it owns, so gui must not be used from here on. The port
        // is checked without a wait, so it must be closed by the time this returns.
        bench.window.root.reset();
        QVERIFY(std::chrono::steady_clock::now() - start < 5s);
        QVERIFY(!port->is_open());
    }
};

// Supplies main() with a QApplication. The generated moc file is included after it because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(WindowOperationTest)
#include "window_operation_test.moc"
