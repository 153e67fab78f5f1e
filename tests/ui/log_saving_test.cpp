// The log saved as plain text, each line with its time stamp after a head line, from the log's
// context menu, opened with the mouse or the keyboard, or with Ctrl+S.
#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ui/log_saving.h"
#include "window_fixture.h"

namespace {

// Hands back the raw bytes, undecoded, so that encoding and line ends can be compared exactly. A
// file that won't open gives a marker text instead of nothing: an empty result would pass for the
// file of an empty log.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

}  // namespace

// The first tests call write_log_file and log_context_menu on their own; the last drives a whole
// window with a fake system and reads back the file it wrote. Qt Test runs a slot named X once for
// each row that X_data adds.
class LogSavingTest : public QObject {
    Q_OBJECT
  private slots:
    // The rows pair the text with exact bytes: text without a final line end gains one, non-ASCII
    // goes out as UTF-8, and no text gives zero bytes, not a lone line end.
    void written_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("file");
        QTest::addRow("lines with their stamps")
            << "[14:03:25] Found 2 serial port(s)\n[14:03:27] Serial port closed"
            << QByteArray("[14:03:25] Found 2 serial port(s)\n[14:03:27] Serial port closed\n");
        QTest::addRow("non-ASCII file name in a line")
            << "[09:00:01] Firmware loaded: прошивка-固件.bin"
            << QString("[09:00:01] Firmware loaded: прошивка-固件.bin\n").toUtf8();
        QTest::addRow("empty log") << "" << QByteArray();
    }

    void written() {
        QFETCH(QString, text);
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("bench.log");
        // A longer file there before is replaced whole, not overwritten in part.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
        // Closing writes out what QFile still buffers, so none of the old bytes can land in the
        // file after the new text.
        old.close();
        // An empty string back means success; a failure comes back as its reason.
        QCOMPARE(brindle::write_log_file(text, path), QString());
        QCOMPARE(read(path), file);
    }

    // Nothing creates the folder named missing inside the fresh temporary one, so the write must
    // fail, and the reason must carry the system's wording rather than a general one.
    void a_folder_that_does_not_exist_is_reported() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString reason =
            brindle::write_log_file("[10:00:00] x", dir.filePath("missing/bench.log"));
        QVERIFY2(reason.contains("No such file or directory"), qPrintable(reason));
    }

    // The menu keeps the text's own entries and adds Save Log…, which runs what it was given.
    void the_context_menu_offers_saving() {
        QPlainTextEdit log;
        log.setReadOnly(true);
        log.setPlainText("[10:00:00] Log cleared");
        int saves = 0;
        // The test owns the menu. Locals go in reverse order, so the menu is deleted before the
        // counter its callback refers to and before the log it acts on.
        const std::unique_ptr<QMenu> menu(brindle::log_context_menu(&log, [&saves] { ++saves; }));
        QAction* save = menu->findChild<QAction*>("save_log_action");
        QVERIFY(save != nullptr);
        QCOMPARE(save->text(), QString("Save Log…"));
        QVERIFY(save->isEnabled());
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        // The pattern lets through a mnemonic mark before the word and a shortcut text after it,
        // such as &Copy followed by a tab and Ctrl+C; indexOf gives -1 when no entry fits.
        QVERIFY2(texts.indexOf(QRegularExpression("^&?Copy.*")) >= 0, qPrintable(texts.join('|')));
        save->trigger();
        QCOMPARE(saves, 1);
    }

    void an_empty_log_has_nothing_to_save() {
        QPlainTextEdit log;
        const std::unique_ptr<QMenu> menu(brindle::log_context_menu(&log, [] {}));
        QAction* save = menu->findChild<QAction*>("save_log_action");
        QVERIFY(save != nullptr);
        QVERIFY(!save->isEnabled());
    }

    // From the window's log, as the operator does it: the file holds a head line that says when
    // and that no operation ran, then the lines as shown.
    void the_window_saves_its_log_data() {
        QTest::addColumn<QString>("name");  // empty: the dialog is cancelled
        QTest::addColumn<QString>("how");
        // With name this picks one of three outcomes: true reads the file back, false with a name
        // expects an error line, false without one expects an unchanged log.
        QTest::addColumn<bool>("written");
        QTest::addRow("saved from the menu") << "bench.log"
                                             << "menu" << true;
        QTest::addRow("saved from the menu opened with Shift+F10") << "bench.log"
                                                                   << "Shift+F10" << true;
        QTest::addRow("saved from the menu opened with the Menu key") << "bench.log"
                                                                      << "Menu" << true;
        QTest::addRow("saved with Ctrl+S") << "bench.log"
                                           << "Ctrl+S" << true;
        QTest::addRow("cancelled") << ""
                                   << "menu" << false;
        QTest::addRow("a folder that does not exist") << "missing/bench.log"
                                                      << "menu" << false;
    }

    void the_window_saves_its_log() {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(bool, written);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto fake = std::make_shared<FakeSystem>();
        fake->ports = {port_from("/dev/ttyUSB0|FT232R USB UART|FTDI|")};
        TestWindow window(fake);
        QVERIFY(window.show());
        window.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.root.get()));
        window.child<QLineEdit>("file_entry")->setText("/fw/app.bin");
        // An empty name skips filePath, which would turn it into the folder's own path and no
        // longer look cancelled.
        window.system->file_to_save = name.isEmpty() ? QString() : dir.filePath(name);
        window.gui->display().log("Firmware loaded: app.bin", brindle::Tone::success);
        // Taken before the save, which logs a line of its own that the file does not hold.
        const QStringList shown = window.log_lines();

        QPlainTextEdit* log = window.log_view();
        log->setFocus();
        if (how == "Ctrl+S") {
            QTest::keyClick(log, Qt::Key_S, Qt::ControlModifier);
        } else {
            if (how == "Shift+F10") {
                QTest::keyClick(log, Qt::Key_F10, Qt::ShiftModifier);
            } else if (how == "Menu") {
                QTest::keyClick(log, Qt::Key_Menu);
            } else {
                emit log->customContextMenuRequested(QPoint(5, 5));
            }
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) !=
                        nullptr);
            QAction* save = menu->findChild<QAction*>("save_log_action");
            QVERIFY(save != nullptr);
            QCOMPARE(save->shortcut(), QKeySequence(QKeySequence::Save));
            menu->close();
            save->trigger();
        }

        // Exactly one: none would mean the key or menu did not arrive, two that one press ran the
        // save twice.
        QCOMPARE(window.system->save_dialogs.size(), std::size_t{1});
        QCOMPARE(window.system->save_dialogs[0].title, QString("Save Log"));
        if (written) {
            const QStringList lines = QString::fromUtf8(read(dir.filePath(name))).split('\n');
            // No operation has run: the choices on screen are not taken for one.
            static const QRegularExpression head(
                R"(^brindle-gui \S+, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d: no operation in this log$)");
            QVERIFY2(head.match(lines.first()).hasMatch(), qPrintable(lines.first()));
            // The file ends in a line end, so split leaves an empty last piece: a head, two lines
            // and a final break give four pieces, and past the head the two lines and an empty
            // string remain.
            QCOMPARE(lines.mid(1), shown + QStringList{""});
            QCOMPARE(window.log_messages().last(), "Log saved to " + dir.filePath(name));
        } else if (!name.isEmpty()) {
            QVERIFY2(window.log_messages().last().startsWith("Could not save the log to " +
                                                             dir.filePath(name) + ": "),
                     qPrintable(window.log_messages().last()));
            QCOMPARE(window.last_line_colour(), colour_name(brindle::Tone::error));
        } else {
            QCOMPARE(window.log_lines(), shown);
        }
    }
};

QTEST_MAIN(LogSavingTest)
#include "log_saving_test.moc"
