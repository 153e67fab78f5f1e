// An exception that escapes a control's handler is shown in the log, the controls come back and
// the window goes on; Qt would otherwise end the program with it.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "window_fixture.h"

// Builds a FlasherWindow from hand-made dialogs and a port scan that throw on demand, clicks its
// buttons and reads the log, the status label and the controls back. Refresh meets an exception
// that is no std::exception, Browse meets one that is. The dialog is then repaired and a second
// Browse must work. The order matters, because each step looks at the last two log lines, which
// are those of the click just made.
class HandlerGuardTest : public QObject {
    Q_OBJECT
  private slots:
    void escaped_exceptions_are_shown_and_the_window_goes_on() {
        QMainWindow root;
        int scans = 0;
        bool dialog_fails = true;
        auto* gui = new brindle::FlasherWindow(
            &root,
            brindle::Dialogs{
                [](QWidget*, const QString&, const QString&) {},
                [&](QWidget*, const QString&, const QString&) {
                    // Captured by reference, so clearing the flag later repairs the dialog that
                    // the window already holds.
                    if (dialog_fails) {
                        throw std::runtime_error("the file dialog could not be shown");
                    }
                    return QString("/tmp/app.bin");
                },
                [](QWidget*, const QString&, const QString&, const QString&) { return true; },
                [](QWidget*, const QString&, const QString&, const QString&) { return QString(); },
                [](QWidget*) {}},
            [&]() -> std::vector<brindle::PortRecord> {
                // The first scan is the window's own, at construction.
                if (++scans > 1) {
                    // An int has no what() to show, so only a catch-all handler can stop it, and
                    // the log names an unknown type.
                    throw 42;
                }
                return {{"/dev/ttyUSB0", "", "", ""}};
            });
        const auto messages = [&] {
            QStringList lines;
            for (const QString& line :
                 root.findChild<QPlainTextEdit*>("log_text")->toPlainText().split('\n')) {
                lines << line.mid(11);  // without "[HH:MM:SS] "
            }
            return lines;
        };
        // The escape's line, then the controls coming back.
        const auto last_two = [&] {
            // Reads the log anew at each call; the lines from the window's construction stay out
            // of the comparison.
            const QStringList lines = messages();
            return lines.mid(lines.size() - 2);
        };
        auto* status = root.findChild<QLabel*>("status_label");

        QTest::mouseClick(root.findChild<QPushButton*>("refresh_btn"), Qt::LeftButton);
        QCOMPARE(last_two(), (QStringList{"Error: an exception of unknown type",
                                          "Operation mode: Flash Firmware"}));
        QCOMPARE(status->text(), QString("Error"));
        // The expected colour is worked out from the label's own background, so the check holds
        // whatever palette the test runs under.
        QCOMPARE(status->palette().color(QPalette::WindowText),
                 brindle::text_color(brindle::tone_color(brindle::Tone::error),
                                     status->palette().color(QPalette::Window)));

        QTest::mouseClick(root.findChild<QPushButton*>("browse_btn"), Qt::LeftButton);
        QCOMPARE(last_two(), (QStringList{"Error: the file dialog could not be shown",
                                          "Operation mode: Flash Firmware"}));
        // Start enabled and Stop disabled is the idle state: the failed handler has not left the
        // window busy.
        QVERIFY(root.findChild<QPushButton*>("start_btn")->isEnabled());
        QVERIFY(!root.findChild<QPushButton*>("stop_btn")->isEnabled());

        // The window goes on: the next click is handled as usual.
        dialog_fails = false;
        QTest::mouseClick(root.findChild<QPushButton*>("browse_btn"), Qt::LeftButton);
        QCOMPARE(root.findChild<QLineEdit*>("file_entry")->text(), QString("/tmp/app.bin"));
        // The entry alone could show the path while the selection kept the old one, so both are
        // checked.
        QCOMPARE(gui->selection().choices().firmware_path, std::string("/tmp/app.bin"));
    }
};

QTEST_MAIN(HandlerGuardTest)
#include "handler_guard_test.moc"
