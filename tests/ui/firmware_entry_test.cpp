// A firmware path typed into the entry, or a file dropped on the window, is checked as one chosen
// with Browse: the info line says what it is, and the log warns as it would.
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "window_fixture.h"

namespace {

// Hands the window a firmware path by typing or by dropping and expects the same result each way:
// the path in the entry and in the selection, an info line, and at most one new log line. The
// files are created in a temporary folder, and one that cannot be written throws, so no test goes
// on with a bad file. Drops are made up of events sent straight to a widget. The tests that move
// the keyboard focus show the window first.
QString file_of(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    return path;
}

// Drops a local file on widget as a file manager does; whether the drop was taken.
bool drop_on(QWidget* widget, const QString& path) {
    // The events keep only a pointer to this, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    // A refused enter ends a real drag, so no drop follows it here either.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

}  // namespace

class FirmwareEntryTest : public QObject {
    Q_OBJECT
  private slots:
    void checked_when_given_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("info_line");
        QTest::addColumn<QString>("log_line");  // empty: nothing logged
        // Four ways times three files give twelve rows, so a way that skipped the check would fail
        // under its own name.
        for (const char* how :
             {"Enter", "leaving the entry", "dropped on the window", "dropped on the entry"}) {
            QTest::addRow("%s: raw image", how)
                << how << "app.bin" << QByteArray(2000, '\x5a') << "app.bin (2,000 bytes)"
                << "";
            QTest::addRow("%s: tiny file", how)
                << how << "tiny.bin" << QByteArray(10, '\x5a') << "tiny.bin (10 bytes)"
                << "Warning: File seems very small for firmware";
            // At 12 bytes this is about as small as the tiny file above, yet no warning is
            // expected because it is HEX text.
            QTest::addRow("%s: Intel HEX", how) << how << "app.hex" << QByteArray(":00000001FF\n")
                                                << "app.hex (12 bytes, Intel HEX)"
                                                << "";
        }
        // The empty name marks a file that is never created. Its folder is known only at run time,
        // so {path} is filled in by the test.
        QTest::addRow("Enter: missing file") << "Enter"
                                             << "" << QByteArray() << "Error reading file info"
                                             << "File error: {path}: No such file or directory";
    }

    void checked_when_given() {
        QFETCH(QString, how);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, info_line);
        QFETCH(QString, log_line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path =
            name.isEmpty() ? dir.filePath("no-such.bin") : file_of(dir, name, content);
        TestWindow window;
        QVERIFY(window.show());
        auto* entry = window.child<QLineEdit>("file_entry");
        // Remembers how long the log is already, so that only lines added by the entry or the drop
        // are compared.
        const int lines = window.log_lines().size();
        if (how == "Enter") {
            entry->setFocus();
            QTest::keyClicks(entry, path);
            // Typing alone must not start the check; half a path would otherwise be reported as an
            // error.
            QCOMPARE(window.child<QLabel>("file_info_label")->text(), QString("No file selected"));
            QTest::keyClick(entry, Qt::Key_Return);
        } else if (how == "leaving the entry") {
            entry->setFocus();
            QTest::keyClicks(entry, path);
            // Moving the focus to another widget ends the editing, with no key pressed.
            window.child<QPushButton>("browse_btn")->setFocus();
        } else {
            QVERIFY(drop_on(
                how.endsWith("window") ? static_cast<QWidget*>(window.root.get()) : entry, path));
        }
        QCOMPARE(entry->text(), path);
        QCOMPARE(window.child<QLabel>("file_info_label")->text(), info_line);
        const QStringList logged = window.log_messages().mid(lines);
        QCOMPARE(logged, log_line.isEmpty()
                             ? QStringList{}
                             : QStringList{QString(log_line).replace("{path}", path)});
        // The selection takes the path even when the file is missing or draws a warning.
        QCOMPARE(window.gui->selection().choices().firmware_path, path.toStdString());
    }

    // Enter, then leaving the entry, is one check: the warning is not logged twice.
    void one_path_is_checked_once() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = file_of(dir, "tiny.bin", QByteArray(10, '\x5a'));
        TestWindow window;
        QVERIFY(window.show());
        auto* entry = window.child<QLineEdit>("file_entry");
        entry->setFocus();
        QTest::keyClicks(entry, path);
        // Return and the loss of focus both end the editing, so one unchanged path has two chances
        // to be checked. The tiny file is used because its warning makes each check visible in the
        // log.
        QTest::keyClick(entry, Qt::Key_Return);
        window.child<QPushButton>("browse_btn")->setFocus();
        QCOMPARE(window.log_messages().count("Warning: File seems very small for firmware"), 1);
    }

    // A factory reset needs no file: a drop then is refused, as the entry is.
    void no_drop_for_a_factory_reset() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = file_of(dir, "app.bin", QByteArray(2000, '\x5a'));
        TestWindow window;
        window.child<QRadioButton>("reset_radio")->click();
        // The drop counts as refused whether the enter event or the drop itself is turned down;
        // the entry must stay empty as well.
        QVERIFY(!drop_on(window.root.get(), path));
        QCOMPARE(window.child<QLineEdit>("file_entry")->text(), QString());
    }
};

QTEST_MAIN(FirmwareEntryTest)
#include "firmware_entry_test.moc"
