// A saved log's head says what the log holds: a line for each operation in it, as the engine
// reported it (kind, port, rate, file and SHA-256, outcome), whatever the choices on screen are
// when it is saved; a cleared log holds none of the ended ones.
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include "device_bench.h"

namespace {

constexpr int kDeadlineMs = 60000;

// The saved log's lines up to the first stamped one.
QStringList head_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {"(unreadable)"};
    }
    QStringList head;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('[')) {
            break;
        }
        head << line;
    }
    return head;
}

// Runs the operation chosen at rate to its end.
bool run(DeviceBench& bench, const QString& rate) {
    bench.window->child<QComboBox>("baud_combo")->setCurrentText(rate);
    const int ends = bench.count_logged("Serial port closed");
    bench.click("start_btn");
    return QTest::qWaitFor(
        [&] { return bench.count_logged("Serial port closed") > ends && bench.idle(); },
        kDeadlineMs);
}

QString save(DeviceBench& bench, const QString& name) {
    const QString path = bench.dir.filePath(name);
    bench.window->system->file_to_save = path;
    QTest::keyClick(bench.window->log_view(), Qt::Key_S, Qt::ControlModifier);
    return path;
}

}  // namespace

class LogHeadTest : public QObject {
    Q_OBJECT
  private slots:
    void the_head_names_each_operation_in_the_log() {
        const QByteArray image = brindle::testing::test_image(256 * 6);
        DeviceBench bench({}, image);
        QVERIFY(QTest::qWaitForWindowActive(bench.window->root.get()));
        const QString port = QString::fromStdString(bench.device.port_path());
        const QString sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
        QVERIFY(run(bench, "115200"));
        bench.click("reset_radio");
        QVERIFY(run(bench, "230400"));
        // The screen now says something else again: the head does not follow it.
        bench.click("flash_radio");
        bench.window->child<QComboBox>("baud_combo")->setCurrentText("9600");

        const QStringList head = head_of(save(bench, "two.log"));
        QCOMPARE(head.size(), 3);
        QVERIFY2(QRegularExpression(R"(^brindle-gui \S+, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d: )"
                                    R"(operations in this log:$)")
                     .match(head[0])
                     .hasMatch(),
                 qPrintable(head[0]));
        QCOMPARE(head[1], "Flash Firmware on " + port + " at 115200 baud, " + bench.path +
                              " (SHA-256 " + sha + "): completed");
        QCOMPARE(head[2], "Factory Reset on " + port + " at 230400 baud: completed");

        bench.click("clear_btn");
        const QStringList cleared = head_of(save(bench, "cleared.log"));
        QCOMPARE(cleared.size(), 1);
        QVERIFY2(cleared[0].endsWith(": no operation in this log"), qPrintable(cleared[0]));
    }

    // An operation still listening for its bootloader is in the head as such, and once Done has
    // stopped it as stopped.
    void a_stopped_operation_is_said_stopped() {
        brindle::devsim::Faults silent;
        silent.silent = true;
        DeviceBench bench(silent, brindle::testing::test_image(256));
        QVERIFY(QTest::qWaitForWindowActive(bench.window->root.get()));
        bench.click("start_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.logged("Bootloader may be busy"), kDeadlineMs);
        const QStringList listening = head_of(save(bench, "listening.log"));
        QCOMPARE(listening.size(), 2);
        QVERIFY2(listening[1].endsWith("): no answer yet, listening"), qPrintable(listening[1]));
        bench.click("stop_btn");
        QTRY_VERIFY_WITH_TIMEOUT(bench.idle(), kDeadlineMs);
        const QStringList head = head_of(save(bench, "stopped.log"));
        QCOMPARE(head.size(), 2);
        QVERIFY2(head[1].endsWith("): stopped"), qPrintable(head[1]));
    }
};

QTEST_MAIN(LogHeadTest)
#include "log_head_test.moc"
