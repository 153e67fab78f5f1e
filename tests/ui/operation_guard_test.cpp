// The operator's agreement in the window: before an image read from records is sent, and before
// the window closes on a running operation; SIGTERM stops the operation as Done does and closes.
#include <signal.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <fstream>

#include "devsim/simulated_device.h"
#include "testing/engine_probe.h"
#include "testing/fast_timing.h"
#include "testing/record_writer.h"
#include "ui/termination_signal.h"
#include "window_fixture.h"

// Runs the real window against a simulated device and checks when it asks the operator before
// acting. Each test builds a Bench, which writes a firmware file, puts its path in the window and
// shows it; the test then clicks, closes or raises SIGTERM and reads the outcome from the log, the
// questions recorded by the fake system and the device. The fake's answer has to be set before the
// action that may ask. Results that come from a running operation are awaited with QTRY, which
// keeps the event loop turning up to kDeadlineMs.
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace brindle::testing;
constexpr int kDeadlineMs = 60000;

// The i / 256 term stops the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// 3328 + 1, which is 1 modulo 256. A block sent twice or out of place therefore changes the image.
Bytes raw_image() {
    Bytes image(1000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    return image;
}

// A window whose only port is a simulated device, shown, with a firmware file of content chosen.
struct Bench {
    explicit Bench(const Bytes& content, brindle::devsim::Faults faults = {})
        : device(faults), window(fake_for(device)) {
        // Set before any click can start an operation, so that no operation runs on the normal
        // delays.
        brindle::testing::EngineProbe(window.gui->engine()).timing() =
            brindle::testing::fast_timing();
        path = dir.filePath("app.fw");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the window gets its path. Binary mode keeps bytes such as 0x0A
        // unchanged.
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<long>(content.size()));
        window.child<QLineEdit>("file_entry")->setText(path);
        window.show();
    }

    static std::shared_ptr<FakeSystem> fake_for(const brindle::devsim::SimulatedDevice& device) {
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {{device.port_path(), "Simulated bootloader", "", ""}};
        return fake;
    }

    void click(const char* button) {
        QTest::mouseClick(window.child<QPushButton>(button), Qt::LeftButton);
    }
    bool logged(const QString& message) const { return window.log_messages().contains(message); }
    // Read from the Stop button, which is enabled only while the controls are in their running
    // state.
    bool running() const { return window.child<QPushButton>("stop_btn")->isEnabled(); }

    // The order of these members matters: the window's fake system is built from the device's port
    // path, so the device comes first. Destruction runs the other way, and the window goes before
    // the directory and the device.
    brindle::devsim::SimulatedDevice device;
    QTemporaryDir dir;
    QString path;
    TestWindow window;
};

const Bytes kFirst = raw_image();

Bytes hex_file() {
    return text_bytes(intel_hex_of(0x08004000, Bytes(kFirst.begin(), kFirst.begin() + 500)));
}

}  // namespace

class OperationGuardTest : public QObject {
    Q_OBJECT
  private slots:
    // Some tests close their only window, and Qt would by default quit the application at that
    // point.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void start_asks_before_sending_an_image_read_from_records_data() {
        QTest::addColumn<Bytes>("content");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("asked");  // the accepting button's text; empty: no question
        QTest::addColumn<Bytes>("sent");     // the device's image; empty: nothing sent
        QTest::addColumn<QString>("line");   // a log line that must show

        const Bytes part(kFirst.begin(), kFirst.begin() + 500);
        // The data records cover 0x10-0x11 and 0x14. The gap at 0x12-0x13 is expected as 0xFF,
        // which makes the five bytes 1, 2, 0xFF, 0xFF, 3.
        const Bytes srecord = text_bytes(srec(0, 0, {}) + srec(1, 0x10, {1, 2}) +
                                         srec(3, 0x14, {3}) + srec(7, 0, {}));
        Bytes elf = {0x7F, 'E', 'L', 'F', 1, 1, 1};
        elf.resize(64, 0);
        QTest::newRow("raw binary")
            << kFirst << true << QString() << kFirst << "Firmware loaded: app.fw";
        // 500 bytes from 0x08004000 end at 0x08004000 + 499, which is 0x080041F3; the range in the
        // log includes its last address.
        QTest::newRow("Intel HEX, sent")
            << hex_file() << true << "Send the image read from the HEX file" << part
            << "Intel HEX: 0x08004000-0x080041F3, 500 bytes";
        QTest::newRow("Intel HEX, cancelled")
            << hex_file() << false << "Send the image read from the HEX file" << Bytes{}
            << "Not started: the image read from app.fw was not sent";
        QTest::newRow("S-record, sent")
            << srecord << true << "Send the image read from the S-record file"
            << Bytes{1, 2, 0xFF, 0xFF, 3} << "Motorola S-record: 0x00000010-0x00000014, 5 bytes";
        QTest::newRow("ELF, refused without a question")
            << elf << true << QString() << Bytes{} << "Failed to read firmware file";
    }

    void start_asks_before_sending_an_image_read_from_records() {
        QFETCH(Bytes, content);
        QFETCH(bool, accept);
        QFETCH(QString, asked);
        QFETCH(Bytes, sent);
        QFETCH(QString, line);
        Bench bench(content);
        bench.window.system->accept = accept;
        bench.click("start_btn");
        if (asked.isEmpty()) {
            QVERIFY(bench.window.system->questions.empty());
        } else {
            // Comparing the whole list also proves that there was exactly one question. It is
            // checked straight after the click, so the question has to be asked within the click
            // itself.
            QCOMPARE(bench.window.system->accept_labels, std::vector<QString>{asked});
            QVERIFY(bench.window.system->questions.front().text.startsWith(
                "app.fw holds records, not a raw image:\n"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged(line), kDeadlineMs);
        if (!sent.empty()) {
            // The device's image is complete only once the operation has ended, so the comparison
            // waits for the port to close.
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed"), kDeadlineMs);
            QVERIFY(bench.device.image() == sent);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!bench.running(), kDeadlineMs);
            QVERIFY(bench.device.frames().empty());
        }
    }

    void closing_asks_while_an_operation_runs_data() {
        QTest::addColumn<bool>("operation");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("closed");
        QTest::newRow("no operation: closes at once") << false << true << true;
        QTest::newRow("running, Cancel: stays open and goes on") << true << false << false;
        QTest::newRow("running, Stop and close: stops as Done does") << true << true << true;
    }

    void closing_asks_while_an_operation_runs() {
        QFETCH(bool, operation);
        QFETCH(bool, accept);
        QFETCH(bool, closed);
        // A silent device keeps the window listening until Done.
        Bench bench(kFirst, {.silent = true});
        bench.window.system->accept = accept;
        if (operation) {
            bench.click("start_btn");
            // Closing any earlier could meet a window whose operation is not yet under way.
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Requesting boot mode..."), kDeadlineMs);
        }
        // The decision falls inside close(): visibility is compared at once, with no event loop in
        // between.
        bench.window.root->close();
        QCOMPARE(bench.window.root->isVisible(), !closed);
        if (!operation) {
            QVERIFY(bench.window.system->questions.empty());
            return;
        }
        QCOMPARE(bench.window.system->questions.size(), std::size_t{1});
        QCOMPARE(bench.window.system->questions.front().text,
                 QString("An operation is running on %1. Stop it and close?")
                     .arg(QString::fromStdString(bench.device.port_path())));
        QCOMPARE(bench.window.system->accept_labels.front(), QString("Stop and close"));
        if (accept) {
            // The window is already hidden here, but Bench still owns it, so its log and last
            // outcome can be read while the stop completes.
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Operation stopped by user"), kDeadlineMs);
            QCOMPARE(bench.window.gui->display().last_outcome(),
                     std::optional(brindle::Outcome::stopped));
        } else {
            QVERIFY(!bench.logged("Operation stopped by user"));
            QVERIFY(bench.running());
            QCOMPARE(bench.window.gui->display().last_outcome(), std::optional<brindle::Outcome>());
            // The silent device would leave the operation listening, so it is stopped before Bench
            // is destroyed.
            bench.click("stop_btn");
        }
    }

    void sigterm_stops_the_operation_and_closes_without_asking() {
        Bench bench(kFirst, {.silent = true});
        // Has to exist before raise(), since the default action of SIGTERM ends the process.
        // Declared after bench, it is destroyed first, so its callback never outlives the window
        // it refers to.
        const brindle::TerminationSignal termination(bench.window.root.get(),
                                                     [&] { bench.window.gui->close_for_signal(); });
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Requesting boot mode..."), kDeadlineMs);
        QCOMPARE(::raise(SIGTERM), 0);
        // The signal only starts the closing; the window disappears once the event loop has run,
        // hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!bench.window.root->isVisible(), kDeadlineMs);
        QVERIFY(bench.window.system->questions.empty());
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Operation stopped by user"), kDeadlineMs);
        QCOMPARE(bench.window.gui->display().last_outcome(),
                 std::optional(brindle::Outcome::stopped));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it for Q_OBJECT
// to link.
QTEST_MAIN(OperationGuardTest)
#include "operation_guard_test.moc"
