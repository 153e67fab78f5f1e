// The mouse wheel over the choices, as the platform delivers it: over a choice the operator has
// not taken it scrolls the strip of choices and changes no value, nor gives the choice the focus;
// over a choice that has the keyboard focus it changes the value as usual.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include "window_fixture.h"

namespace {

// The values of every choice, as one text.
QString choices_of(const TestWindow& window) {
    return QStringList{window.child<QComboBox>("port_combo")->currentText(),
                       window.child<QComboBox>("baud_combo")->currentText(),
                       window.child<QLineEdit>("file_entry")->text(),
                       window.child<QRadioButton>("flash_radio")->isChecked() ? "flash" : "reset"}
        .join(" | ");
}

// One notch of the wheel (down: negative) over the middle of control, delivered to the widget
// under the pointer there as the platform delivers it, so that it passes up to the control.
void roll(QWidget* control, int notches) {
    const QPoint centre = control->rect().center();
    QWidget* under = control->childAt(centre);
    QWidget* target = under != nullptr ? under : control;
    const QPoint at = target->mapFrom(control, centre);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

std::shared_ptr<FakeSystem> three_ports() {
    auto fake = std::make_shared<FakeSystem>();
    fake->ports = {port_from("/dev/ttyUSB0|FT232R USB UART|FTDI|"),
                   port_from("/dev/ttyUSB1|CP2102 USB to UART|Silicon Labs|"),
                   port_from("/dev/ttyS0|ttyS0||")};
    return fake;
}

}  // namespace

class WheelChoicesTest : public QObject {
    Q_OBJECT
  private slots:
    void the_wheel_leaves_a_choice_not_taken_data() {
        QTest::addColumn<QString>("choice");
        for (const char* name :
             {"port_combo", "baud_combo", "file_entry", "flash_radio", "reset_radio"}) {
            QTest::addRow("%s", name) << QString(name);
        }
    }

    void the_wheel_leaves_a_choice_not_taken() {
        QFETCH(QString, choice);
        TestWindow window(three_ports());
        // Short enough that the choices scroll, as on a small screen or at a large scale.
        window.root->resize(850, 420);
        QVERIFY(window.show());
        window.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.root.get()));
        window.child<QLineEdit>("file_entry")->setText("/fw/app.bin");
        window.log_view()->setFocus();
        QScrollBar* strip = window.child<QScrollArea>("settings_scroll")->verticalScrollBar();
        QVERIFY2(strip->maximum() > 0, "the choices do not scroll");
        QWidget* control = window.child<QWidget>(qPrintable(choice));
        window.child<QScrollArea>("settings_scroll")->ensureWidgetVisible(control);
        strip->setValue(0);
        const QString before = choices_of(window);

        roll(control, -1);
        QVERIFY2(strip->value() > 0, "the strip did not scroll");
        strip->setValue(0);
        for (const int notches : {-1, -1, 1, 1, 1}) {
            roll(control, notches);
        }
        QCOMPARE(choices_of(window), before);
        QCOMPARE(QApplication::focusWidget(), window.log_view());
    }

    // Clicked into or tabbed to, a choice takes the wheel: one notch down is the next entry.
    void the_wheel_changes_a_taken_choice_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("after");
        QTest::addRow("port") << "port_combo"
                              << "/dev/ttyUSB1";
        QTest::addRow("baud rate") << "baud_combo"
                                   << "230400";
    }

    void the_wheel_changes_a_taken_choice() {
        QFETCH(QString, choice);
        QFETCH(QString, after);
        TestWindow window(three_ports());
        QVERIFY(window.show());
        window.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.root.get()));
        auto* combo = window.child<QComboBox>(qPrintable(choice));
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        const auto value = [combo] {
            const QString port = combo->currentData().toString();
            return port.isEmpty() ? combo->currentText() : port;
        };
        QVERIFY(value() != after);
        roll(combo, -1);
        QCOMPARE(value(), after);
    }
};

QTEST_MAIN(WheelChoicesTest)
#include "wheel_choices_test.moc"
