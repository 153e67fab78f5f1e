// The question before the image read from a HEX file is sent comes once per file content and
// port: flashing device after device from the same file does not ask again, a changed file or
// another port does, and the grey file line says what was answered.
#include <QComboBox>
#include <QLabel>

#include "device_bench.h"

namespace {

// Presses Start twice in each row with one change in between, then counts the questions asked and
// the images received. A row's text selects the change; the number beside it is the total of
// questions over both Starts. The fake system answers by its accept flag and keeps each question.
// The second Start is always accepted, so each row ends with an image sent.
constexpr int kDeadlineMs = 60000;

}  // namespace

class ImageQuestionTest : public QObject {
    Q_OBJECT
  private slots:
    void asked_once_per_file_and_port_data() {
        QTest::addColumn<QString>("between");  // what changes between two Starts
        QTest::addColumn<int>("questions");
        QTest::addRow("nothing: the next device") << "nothing" << 1;
        QTest::addRow("the same content written again") << "same content" << 1;
        QTest::addRow("the file's content changed") << "content changed" << 2;
        QTest::addRow("another port chosen") << "another port" << 2;
        QTest::addRow("the first question cancelled") << "cancelled" << 2;
    }

    void asked_once_per_file_and_port() {
        QFETCH(QString, between);
        QFETCH(int, questions);
        DeviceBench bench({}, intel_hex_file(500), "app.hex");
        TestWindow& window = *bench.window;
        brindle::devsim::SimulatedDevice other;
        window.system->ports.push_back({other.port_path(), "Another bootloader", "", ""});
        // The second port was added after the window's first scan; without a refresh the list
        // would not offer it.
        window.child<QPushButton>("refresh_btn")->click();
        auto* combo = window.child<QComboBox>("port_combo");
        combo->setCurrentIndex(0);
        auto* file_line = window.child<QLabel>("file_info_label");

        window.system->accept = between != "cancelled";
        bench.click("start_btn");
        // After Cancel no port is opened, so there is no closing line to wait for and the file
        // line is checked at once.
        if (between == "cancelled") {
            QVERIFY2(
                file_line->text().startsWith("app.hex (") &&
                    file_line->text().endsWith(" bytes, Intel HEX): its image not sent (Cancel)"),
                qPrintable(file_line->text()));
        } else {
            // Both conditions count: the port's closing is logged, and the controls must be back
            // before the next Start.
            QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(),
                                     kDeadlineMs);
        }

        if (between == "same content") {
            // The file is written anew with equal content, so a changed file time alone must not
            // bring the question back.
            bench.write(intel_hex_file(500));
        } else if (between == "content changed") {
            bench.write(intel_hex_file(600));
        } else if (between == "another port") {
            combo->setCurrentIndex(1);
        }
        window.system->accept = true;
        // The first run's closing line is still in the log, so the wait is for one more: from 1 to
        // 2, or from 0 to 1 after a Cancel.
        const int closed = bench.count_logged("Serial port closed");
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(
            bench.count_logged("Serial port closed") == closed + 1 && bench.idle(), kDeadlineMs);

        // The cancelled row expects 2, because a refusal is not remembered as an answer.
        QCOMPARE(static_cast<int>(window.system->questions.size()), questions);
        const QString port = combo->currentData().toString();
        QVERIFY2(file_line->text().endsWith(": sending its image to " + port + " agreed"),
                 qPrintable(file_line->text()));
        // Summed over both devices, since the row with another port sends one image to each.
        const int sent = bench.device.completed_operations() + other.completed_operations();
        QCOMPARE(sent, between == "cancelled" ? 1 : 2);
        // The line must appear exactly when the second Start skipped the question, and be absent
        // in the rows that ask twice.
        QCOMPARE(bench.logged("Sending the image read from app.hex: agreed for this file and port "
                              "before"),
                 questions == 1);
    }
};

QTEST_MAIN(ImageQuestionTest)
#include "image_question_test.moc"
