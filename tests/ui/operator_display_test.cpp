// The log, the status value, the progress bar and the values beside it, from the UI thread and
// from others.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTime>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "window_fixture.h"

// Calls the window's display and reads the result back from the widgets themselves: log text and
// colours, labels, the progress bar and the buttons. Every test builds its own TestWindow, whose
// log already holds one line, so the counts start at 1 and the first logged message has index 1.
// Calls made on the UI thread take effect before they return and are checked at once. Calls from a
// std::thread are queued until the UI thread runs its event loop or calls the display itself, so
// those tests join the thread first and then wait or make such a call.
class OperatorDisplayTest : public QObject {
    Q_OBJECT
  private slots:
    void log_line_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<brindle::Tone>("color");
        QTest::addRow("default colour") << "Serial port closed" << brindle::Tone::plain;
        QTest::addRow("green") << "Bootloader ready" << brindle::Tone::success;
        QTest::addRow("red") << "Operation timed out (5 minutes)" << brindle::Tone::error;
        QTest::addRow("blue") << "Sending package 3/12" << brindle::Tone::info;
        QTest::addRow("orange") << "Warning: Selected file is empty" << brindle::Tone::warning;
        QTest::addRow("purple") << "Sending factory reset command..." << brindle::Tone::command;
        // Even an empty message has to produce a line with its time stamp and its colour.
        QTest::addRow("empty message") << "" << brindle::Tone::error;
    }

    void log_line() {
        QFETCH(QString, message);
        QFETCH(brindle::Tone, color);
        TestWindow window;
        const QStringList before = window.log_lines();
        // Kept to show that colouring the new line leaves the first one as it was.
        const QString colour_before = window.line_colour(0);
        // The stamp in the log has whole seconds only, so the lower bound is moved back by a
        // second to leave some slack.
        const QTime earliest = QTime::currentTime().addMSecs(-1000);
        window.gui->display().log(message.toStdString(), color);
        const QTime latest = QTime::currentTime();

        const QStringList lines = window.log_lines();
        QCOMPARE(lines.mid(0, before.size()), before);
        QCOMPARE(lines.size(), before.size() + 1);
        // The second group may be empty, but the space after the bracket is required, so the empty
        // message still has to appear as a stamp followed by one space.
        const QRegularExpression format(R"(^\[(\d\d:\d\d:\d\d)\] (.*)$)");
        const QRegularExpressionMatch match = format.match(lines.back());
        QVERIFY2(match.hasMatch(), qPrintable(lines.back()));
        QCOMPARE(match.captured(2), message);
        const QTime stamp = QTime::fromString(match.captured(1), "HH:mm:ss");
        QVERIFY(stamp.isValid());
        // QTime wraps at midnight: at 00:00:00.500 the lower bound becomes 23:59:59.500, which is
        // later than the upper one, and the range would mean nothing.
        if (earliest < latest) {  // not across midnight
            // The lower bound is cut to a full second, because the stamp has no milliseconds. With
            // a call at 10:00:05.300, earliest is 10:00:04.300 and is cut to 10:00:04.000, and a
            // stamp of 10:00:05 lies within the range.
            QVERIFY2(stamp >= earliest.addMSecs(-earliest.msec()) && stamp <= latest,
                     qPrintable(match.captured(1)));
        }
        QCOMPARE(window.last_line_colour(), colour_name(color));
        QCOMPARE(window.line_colour(0), colour_before);
    }

    // The coloured line goes first on purpose: a plain line after it must not inherit its colour.
    void log_without_colour_is_default() {
        TestWindow window;
        window.gui->display().log("Connected", brindle::Tone::error);
        window.gui->display().log("Serial port closed");
        // mid(1) skips the line that the new window already holds.
        QCOMPARE(window.log_messages().mid(1), QStringList({"Connected", "Serial port closed"}));
        QCOMPARE(window.line_colour(1), colour_name(brindle::Tone::error));
        QCOMPARE(window.line_colour(2), QString("none"));
    }

    void only_the_last_line_of_a_message_is_coloured() {
        TestWindow window;
        window.gui->display().log(
            "Failed to connect to COM3: could not open\nAccess denied\nin use",
            brindle::Tone::error);
        const QStringList lines = window.log_lines();
        // One line from the start plus the three of the message. Only the first of the three
        // carries the time stamp; the other two are compared as bare text.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[1].endsWith("] Failed to connect to COM3: could not open"));
        QCOMPARE(lines[2], QString("Access denied"));
        QCOMPARE(lines[3], QString("in use"));
        QCOMPARE(window.line_colour(1), QString("none"));
        QCOMPARE(window.line_colour(2), QString("none"));
        QCOMPARE(window.line_colour(3), colour_name(brindle::Tone::error));
    }

    void clear_log_leaves_one_blue_line() {
        TestWindow window;
        QVERIFY(window.show());
        // Lines of two colours go in first, so that neither old text nor an old colour can survive
        // the clearing unnoticed.
        for (int i = 0; i < 30; ++i) {
            window.gui->display().log("line " + std::to_string(i),
                                      i % 2 ? brindle::Tone::error : brindle::Tone::success);
        }
        QTest::mouseClick(window.child<QPushButton>("clear_btn"), Qt::LeftButton);
        const QStringList lines = window.log_lines();
        // The log is emptied before the note is written. In the opposite order the note would be
        // lost and no line would remain.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] Log cleared$)").match(lines[0]).hasMatch(),
            qPrintable(lines[0]));
        QCOMPARE(window.line_colour(0), colour_name(brindle::Tone::info));
    }

    void log_view() {
        TestWindow window;
        QPlainTextEdit* log = window.log_view();
        QCOMPARE(log->font().family(), QString("Consolas"));
        QCOMPARE(log->font().pointSize(), 9);
        QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // In Qt, 0 means no limit, so old lines are not dropped. The tests below that log
        // thousands of lines and count them depend on this.
        QCOMPARE(log->maximumBlockCount(), 0);
    }

    void log_cannot_be_typed_into_but_can_be_copied() {
        TestWindow window;
        QVERIFY(window.show());
        QPlainTextEdit* log = window.log_view();
        log->setFocus();
        // Not empty, as a new window has one log line; this is what gives the copy check at the
        // end its meaning.
        const QString before = log->toPlainText();
        QTest::keyClicks(log, "typed");
        QTest::keyClick(log, Qt::Key_Return);
        QTest::keyClick(log, Qt::Key_Backspace);
        // Pasting is tried as well as typing, since it is another way for text to get in.
        QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), before);

        // Emptied first, so that the text compared below can only have come from Ctrl+C.
        QApplication::clipboard()->clear();
        QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), before);
    }

    void log_follows_the_newest_line() {
        TestWindow window;
        QVERIFY(window.show());
        for (int i = 0; i < 200; ++i) {
            window.gui->display().log("line " + std::to_string(i), brindle::Tone::info);
        }
        QScrollBar* scroll = window.log_view()->verticalScrollBar();
        // Without this check the next one would prove nothing: if all the lines fitted in the
        // view, value and maximum would both be 0.
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), scroll->maximum());
        // The operator scrolls up; the next line brings the end back into view.
        scroll->setValue(0);
        window.gui->display().log("newest", brindle::Tone::success);
        QCOMPARE(scroll->value(), scroll->maximum());
    }

    void status_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<brindle::Tone>("color");
        QTest::addRow("green") << "Completed" << brindle::Tone::success;
        QTest::addRow("red") << "Timed out" << brindle::Tone::error;
        QTest::addRow("orange") << "Requesting boot" << brindle::Tone::warning;
        QTest::addRow("blue") << "Sending" << brindle::Tone::info;
        QTest::addRow("default black") << "Waiting" << brindle::Tone::plain;
    }

    void status() {
        QFETCH(QString, message);
        QFETCH(brindle::Tone, color);
        TestWindow window;
        auto* status = window.child<QLabel>("status_label");
        window.gui->display().update_status(message.toStdString(), color);
        QCOMPARE(status->text(), message);
        // The shade depends on the label's own background as well as on the tone, so the expected
        // value is computed the same way. An invalid shade means that the tone has no colour of
        // its own, and the label must then show the application's normal text colour.
        const QColor shade = brindle::text_color(brindle::tone_color(color),
                                                 status->palette().color(QPalette::Window));
        QCOMPARE(
            status->palette().color(QPalette::WindowText),
            shade.isValid() ? shade : QApplication::palette(status).color(QPalette::WindowText));
    }

    void status_without_colour_takes_the_palette_text_colour() {
        TestWindow window;
        auto* status = window.child<QLabel>("status_label");
        window.gui->display().update_status("Connected", brindle::Tone::success);
        // Proves that the label really was coloured, so that the comparison after the second call
        // shows a return to the palette and not a colour that was never set.
        QVERIFY(status->palette().color(QPalette::WindowText) !=
                QApplication::palette(status).color(QPalette::WindowText));
        window.gui->display().update_status("Waiting");
        QCOMPARE(status->palette().color(QPalette::WindowText),
                 QApplication::palette(status).color(QPalette::WindowText));
    }

    // Values are rounded to the nearest whole percent, so 42.4 gives 42 and 42.6 gives 43, and are
    // held within 0 to 100, so 150 shows as 100 and -5 as 0.
    void progress_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("shown");
        QTest::addRow("start") << 0.0 << 0;
        QTest::addRow("rounded down") << 42.4 << 42;
        QTest::addRow("rounded up") << 42.6 << 43;
        QTest::addRow("one package of three") << 100.0 / 3 << 33;
        QTest::addRow("complete") << 100.0 << 100;
        QTest::addRow("above the end") << 150.0 << 100;
        QTest::addRow("below the start") << -5.0 << 0;
    }

    void progress() {
        QFETCH(double, value);
        QFETCH(int, shown);
        TestWindow window;
        auto* bar = window.child<QProgressBar>("progress_bar");
        // No row expects 57, so a call that is ignored cannot pass, not even in the rows that
        // expect 0.
        window.gui->display().update_progress(57);
        window.gui->display().update_progress(value);
        QCOMPARE(bar->value(), shown);
    }

    void values_beside_the_status_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addRow("Packets") << "packets_label"
                                 << "3/12";
        QTest::addRow("Current") << "current_label"
                                 << "0x00000300";
        QTest::addRow("Baud Rate") << "baud_display_label"
                                   << "9600";
    }

    void values_beside_the_status() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        TestWindow window;
        const std::string value = text.toStdString();
        // The row's label name selects the setter; a name that matches neither comparison goes to
        // the baud rate.
        if (name == "packets_label") {
            window.gui->display().set_packets(value);
        } else if (name == "current_label") {
            window.gui->display().set_current(value);
        } else {
            window.gui->display().set_baud_display(value);
        }
        // All three labels are checked each time, so a setter that writes to the wrong label, or
        // to more than one, is caught. For the packets row the expected texts are 3/12, - and
        // 115200.
        for (const char* label : {"packets_label", "current_label", "baud_display_label"}) {
            const QString initial = QString(label) == "packets_label"   ? "0/0"
                                    : QString(label) == "current_label" ? "-"
                                                                        : "115200";
            QCOMPARE(window.child<QLabel>(label)->text(), name == label ? text : initial);
        }
    }

    void calls_from_another_thread_arrive_in_order() {
        TestWindow window;
        QVERIFY(window.show());
        constexpr int count = 2000;
        // The lambda refers to the window by reference, which is sound because the thread is
        // joined before the window goes out of scope.
        std::thread worker([&] {
            window.gui->display().disable_controls();
            for (int i = 1; i <= count; ++i) {
                window.gui->display().log("package " + std::to_string(i),
                                          i % 2 ? brindle::Tone::info : brindle::Tone::success);
                window.gui->display().set_packets(std::to_string(i) + "/" + std::to_string(count));
                window.gui->display().update_progress(100.0 * i / count);
                window.gui->display().update_status("Sending " + std::to_string(i),
                                                    brindle::Tone::info);
            }
            window.gui->display().update_status("Completed", brindle::Tone::success);
            // Enabling the controls also logs the current operation mode, which accounts for the
            // last line counted below.
            window.gui->display().enable_controls();
        });
        worker.join();
        // Nothing was carried out on the worker: the work waits for the UI thread's event loop.
        QCOMPARE(window.log_lines().size(), 1);
        QVERIFY(window.child<QPushButton>("start_btn")->isEnabled());
        // One line from the start, 2000 packages and the operation mode line make 2002.
        QTRY_COMPARE_WITH_TIMEOUT(window.log_lines().size(), 1 + count + 1, 60000);
        const QStringList messages = window.log_messages();
        for (int i = 1; i <= count; ++i) {
            // Index 0 is the starting line, so package i stands at index i. A single swapped or
            // lost message breaks the match.
            QCOMPARE(messages[i], QString("package %1").arg(i));
        }
        QCOMPARE(messages.back(), QString("Operation mode: Flash Firmware"));
        QCOMPARE(window.line_colour(count), colour_name(brindle::Tone::success));
        QCOMPARE(window.child<QLabel>("packets_label")->text(), QString("2000/2000"));
        QCOMPARE(window.child<QLabel>("status_label")->text(), QString("Completed"));
        QCOMPARE(window.child<QProgressBar>("progress_bar")->value(), 100);
        QVERIFY(window.child<QPushButton>("start_btn")->isEnabled());
        QVERIFY(!window.child<QPushButton>("stop_btn")->isEnabled());
    }

    // The engine's events, shown from its worker thread, each reach their control; a log line and
    // the status take their tone's colour.
    void engine_events_reach_their_controls() {
        namespace shown = brindle::shown;
        using brindle::Tone;
        TestWindow window;
        // The order counts, as the events are shown one after another. Controls{false} comes first
        // and nothing later enables the controls, so Start must still be disabled at the end.
        const std::vector<brindle::DisplayEvent> events = {
            shown::Controls{false},
            shown::LogLine{"Bootloader ready", Tone::success},
            shown::LogLine{"Sending factory reset command...", Tone::command},
            shown::LogLine{"Ignored reply", Tone::detail},
            shown::LogLine{"Waiting for the device", Tone::warning},
            shown::LogLine{"Serial port closed", Tone::plain},
            shown::Status{"Timed out", Tone::error},
            shown::Progress{42.4},
            shown::Packages{3, 12},
            shown::Offset{0x200},
            shown::LineRate{*brindle::LineRate::of(57600)},
            shown::Ended{brindle::Outcome::timed_out},
        };
        std::thread worker([&] {
            for (const brindle::DisplayEvent& event : events) {
                window.gui->display().show(event);
            }
        });
        worker.join();
        // Five of the events are log lines; the others, disabling the controls included, add
        // nothing to the log.
        QTRY_COMPARE_WITH_TIMEOUT(window.log_lines().size(), 1 + 5, 60000);
        QCOMPARE(window.log_messages().mid(1),
                 (QStringList{"Bootloader ready", "Sending factory reset command...",
                              "Ignored reply", "Waiting for the device", "Serial port closed"}));
        const Tone tones[] = {Tone::success, Tone::command, Tone::detail, Tone::warning};
        for (int line = 0; line < 4; ++line) {
            QCOMPARE(window.line_colour(1 + line), colour_name(tones[line]));
        }
        QCOMPARE(window.line_colour(5), QString("none"));
        auto* status = window.child<QLabel>("status_label");
        QCOMPARE(status->text(), QString("Timed out"));
        QCOMPARE(status->palette().color(QPalette::WindowText),
                 brindle::text_color(brindle::tone_color(Tone::error),
                                     status->palette().color(QPalette::Window)));
        QCOMPARE(window.child<QProgressBar>("progress_bar")->value(), 42);
        QCOMPARE(window.child<QLabel>("packets_label")->text(), QString("3/12"));
        // The offset is shown as 0x and eight hexadecimal digits, padded with zeros.
        QCOMPARE(window.child<QLabel>("current_label")->text(), QString("0x00000200"));
        QCOMPARE(window.child<QLabel>("baud_display_label")->text(), QString("57600"));
        QVERIFY(!window.child<QPushButton>("start_btn")->isEnabled());
        QVERIFY(window.child<QPushButton>("stop_btn")->isEnabled());
        QCOMPARE(window.gui->display().last_outcome(), std::optional(brindle::Outcome::timed_out));

        // Called on the UI thread, so the buttons and the new log line are checked without
        // waiting.
        window.gui->display().show(shown::Controls{true});
        QVERIFY(window.child<QPushButton>("start_btn")->isEnabled());
        QVERIFY(!window.child<QPushButton>("stop_btn")->isEnabled());
        QCOMPARE(window.log_messages().back(), QString("Operation mode: Flash Firmware"));
    }

    void a_call_on_the_ui_thread_follows_earlier_calls_from_others() {
        TestWindow window;
        std::thread worker([&] {
            for (int i = 1; i <= 500; ++i) {
                window.gui->display().log("from worker " + std::to_string(i), brindle::Tone::info);
            }
            window.gui->display().update_status("Sending", brindle::Tone::info);
        });
        worker.join();
        // No event has been processed since: the UI thread's own call carries the worker's
        // queued work out first.
        window.gui->display().update_status("Stopped", brindle::Tone::error);
        window.gui->display().log("from UI", brindle::Tone::error);
        const QStringList messages = window.log_messages();
        // The starting line, 500 from the worker and one from the UI thread make 502, so the
        // worker's last message is at index 500 and the UI thread's at 501.
        QCOMPARE(messages.size(), 1 + 500 + 1);
        QCOMPARE(messages[500], QString("from worker 500"));
        QCOMPARE(messages.back(), QString("from UI"));
        // If the queued work had been left for later, the worker's "Sending" would still be
        // waiting or would have replaced this text.
        QCOMPARE(window.child<QLabel>("status_label")->text(), QString("Stopped"));
    }

    // How the two threads' lines interleave is left open. What has to hold is that each thread's
    // own lines keep their order and that none is lost or repeated.
    void two_threads_keep_their_own_order() {
        TestWindow window;
        constexpr int count = 1000;
        const auto send = [&](const std::string& who) {
            for (int i = 1; i <= count; ++i) {
                window.gui->display().log(who + " " + std::to_string(i), brindle::Tone::info);
            }
        };
        std::thread worker(send, "worker");
        std::thread reader(send, "reader");
        worker.join();
        reader.join();
        QTRY_COMPARE_WITH_TIMEOUT(window.log_lines().size(), 1 + 2 * count, 60000);
        int next_worker = 1;
        int next_reader = 1;
        for (const QString& message : window.log_messages().mid(1)) {
            const QStringList parts = message.split(' ');
            // A reference, so the increment below moves the counter of the thread that sent this
            // line. For "reader 7" next_reader must be 7 and becomes 8, while next_worker stays as
            // it is.
            int& next = parts[0] == "worker" ? next_worker : next_reader;
            QCOMPARE(parts[1].toInt(), next);
            ++next;
        }
        // Each counter ends one past the last number seen, so 1001 means that all 1000 lines of
        // that thread arrived.
        QCOMPARE(next_worker, count + 1);
        QCOMPARE(next_reader, count + 1);
    }

    void run_later_runs_on_the_ui_thread_after_the_delay() {
        TestWindow window;
        std::atomic<bool> ran = false;
        QThread* ran_on = nullptr;
        qint64 waited = 0;
        QElapsedTimer clock;
        // Started before the thread, so the measured time includes the whole delay and can only be
        // longer than it. For that reason only a lower bound is checked.
        clock.start();
        std::thread worker([&] {
            window.gui->run_later(std::chrono::milliseconds(100), [&] {
                waited = clock.elapsed();
                ran_on = QThread::currentThread();
                // Set last: once the wait below sees it, the elapsed time and the thread have been
                // recorded.
                ran = true;
            });
        });
        // The callback runs after this thread has ended. Its references lead to the test's own
        // variables, not to anything on the worker's stack.
        worker.join();
        QTRY_VERIFY_WITH_TIMEOUT(ran, 30000);
        QCOMPARE(ran_on, QThread::currentThread());
        QVERIFY2(waited >= 100, qPrintable(QString::number(waited)));
    }

    void run_later_is_dropped_with_the_window() {
        // Declared outside the inner block, so that a callback that did run after the window was
        // gone would still write to a live variable and be noticed.
        bool ran = false;
        {
            TestWindow window;
            window.gui->run_later(std::chrono::milliseconds(20), [&] { ran = true; });
        }
        // Far longer than the 20 ms delay, and events are processed meanwhile, so a call that was
        // still pending would have run by now.
        QTest::qWait(300);
        QVERIFY(!ran);
    }
};

QTEST_MAIN(OperatorDisplayTest)
#include "operator_display_test.moc"
