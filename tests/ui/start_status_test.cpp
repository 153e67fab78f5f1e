// A Start that does not start says so in the status, and the earlier flash's "Completed", full
// bar and package count no longer look like this one's.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "device_bench.h"

namespace {

// Upper bound for the waits below, in milliseconds. They poll and return as soon as their
// condition holds, so only a failing run takes this long.
constexpr int kDeadlineMs = 60000;

QByteArray elf_file() {
    // The literal is split after \x7f because a hex escape takes in as many hex digits as follow,
    // and the E of ELF is one. The length, 1 + 3 + 3 = 7, is passed explicitly.
    QByteArray elf(
        "\x7f"
        "ELF\x01\x01\x01",
        7);
    elf.resize(64, '\0');
    return elf;
}

}  // namespace

// Lets the tone travel through a test data column and QFETCH. Qt needs this at global scope, ahead
// of its first use.
Q_DECLARE_METATYPE(brindle::Tone)

class StartStatusTest : public QObject {
    Q_OBJECT
  private slots:
    void a_start_that_does_not_start_says_so_data() {
        QTest::addColumn<QString>("second");  // what the second Start meets
        QTest::addColumn<QString>("status");
        QTest::addColumn<brindle::Tone>("tone");
        QTest::addColumn<QString>("packets");
        QTest::addRow("the HEX question cancelled")
            << "cancel"
            << "Not started" << brindle::Tone::warning << "0/0";
        QTest::addRow("an ELF file refused") << "elf"
                                             << "File refused" << brindle::Tone::error << "0/0";
        // The image was read: its package count is this operation's own.
        QTest::addRow("a flash whose port would not open")
            << "no port"
            << "Connection failed" << brindle::Tone::error << "0/8";
        // The port is missing as in the row above, but a reset reads no image, so there are no
        // packages to count.
        QTest::addRow("a reset whose port would not open")
            << "reset, no port"
            << "Connection failed" << brindle::Tone::error << "0/0";
    }

    // The first flash runs to its end to leave "Completed", a full bar and 8/8 behind (256 * 8
    // bytes in packages of 256). Without those leftovers the checks after the second Start would
    // prove nothing.
    void a_start_that_does_not_start_says_so() {
        QFETCH(QString, second);
        QFETCH(QString, status);
        QFETCH(brindle::Tone, tone);
        QFETCH(QString, packets);
        DeviceBench bench({}, brindle::testing::test_image(256 * 8));
        TestWindow& window = *bench.window;
        auto* status_label = window.child<QLabel>("status_label");
        auto* bar = window.child<QProgressBar>("progress_bar");
        auto* packets_label = window.child<QLabel>("packets_label");
        auto* current_label = window.child<QLabel>("current_label");
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(), kDeadlineMs);
        QCOMPARE(status_label->text(), QString("Completed"));
        QCOMPARE(bar->value(), 100);
        QCOMPARE(packets_label->text(), QString("8/8"));

        if (second == "cancel") {
            bench.write(intel_hex_file(500));
            window.system->accept = false;
        } else if (second == "elf") {
            bench.write(elf_file());
        } else {
            // Both port rows come here. The new list reaches the combo box only through a refresh,
            // and the entry is then selected explicitly.
            window.system->ports = {{"/dev/brindle-no-such-port", "Gone", "", ""}};
            bench.click("refresh_btn");
            window.child<QComboBox>("port_combo")->setCurrentIndex(0);
            if (second == "reset, no port") {
                bench.click("reset_radio");
            }
        }
        bench.click("start_btn");
        // The controls come back after everything the operation showed.
        QTRY_VERIFY_WITH_TIMEOUT(bench.idle() && status_label->text() == status, kDeadlineMs);
        // The expected colour goes through text_color with the label's own background, so the
        // check holds under a light or a dark palette.
        QCOMPARE(status_label->palette().color(QPalette::WindowText),
                 brindle::text_color(brindle::tone_color(tone),
                                     status_label->palette().color(QPalette::Window)));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(packets_label->text(), packets);
        QCOMPARE(current_label->text(), QString("-"));
        // Still the first flash alone: the second Start completed nothing on the device.
        QCOMPARE(bench.device.completed_operations(), 1);
    }
};

QTEST_MAIN(StartStatusTest)
#include "start_status_test.moc"
