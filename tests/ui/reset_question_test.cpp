// A factory reset goes out only once the operator agrees, asked with the port named and Cancel the
// default: a cancelled Start sends the simulated device nothing, an agreed one resets it.
#include <QLabel>
#include <QRadioButton>

#include "device_bench.h"

namespace {

constexpr int kDeadlineMs = 60000;

int resets_in(const DeviceBench& bench) {
    int resets = 0;
    for (const brindle::devsim::Frame& frame : bench.device.record().frames) {
        resets += frame.kind == brindle::devsim::FrameKind::FactoryReset ? 1 : 0;
    }
    return resets;
}

}  // namespace

class ResetQuestionTest : public QObject {
    Q_OBJECT
  private slots:
    void the_reset_is_asked_first() {
        DeviceBench bench({}, brindle::testing::test_image(256));
        const QString port = QString::fromStdString(bench.device.port_path());
        bench.click("reset_radio");
        FakeSystem& system = *bench.window->system;
        system.accept = false;
        bench.click("start_btn");

        QCOMPARE(system.questions.size(), std::size_t{1});
        QCOMPARE(system.questions[0].title, QString("Factory Reset"));
        QCOMPARE(system.questions[0].text,
                 "Reset the device on " + port + " to its factory state?");
        QCOMPARE(system.accept_labels[0], QString("Factory Reset"));
        // The engine was never started: nothing went out, and nothing can.
        QVERIFY(bench.device.record().frames.empty());
        QCOMPARE(bench.device.record().bytes_received, std::size_t{0});
        QVERIFY(bench.idle());
        QCOMPARE(bench.count_logged("Starting Factory Reset at "), 0);
        QCOMPARE(bench.window->log_messages().last(),
                 "Not started: the factory reset of " + port + " was cancelled");
        QCOMPARE(bench.window->child<QLabel>("status_label")->text(), QString("Not started"));

        system.accept = true;
        bench.click("start_btn");
        QCOMPARE(system.questions.size(), std::size_t{2});
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(), kDeadlineMs);
        QCOMPARE(bench.count_logged("Starting Factory Reset at "), 1);
        QCOMPARE(resets_in(bench), 1);
        QCOMPARE(bench.device.completed_operations(), 1);
    }

    // A flash asks nothing of a raw image.
    void a_flash_is_not_asked_about() {
        DeviceBench bench({}, brindle::testing::test_image(256 * 4));
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Serial port closed") && bench.idle(), kDeadlineMs);
        QVERIFY(bench.window->system->questions.empty());
        QCOMPARE(resets_in(bench), 0);
    }
};

QTEST_MAIN(ResetQuestionTest)
#include "reset_question_test.moc"
