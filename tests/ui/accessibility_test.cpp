// The window to a screen reader and to the keyboard: every control has an accessible name and
// description, each caption names its control, the mnemonics differ, and Tab visits the controls
// from top to bottom.
#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QTest>

#include "window_fixture.h"

namespace {

// The character after a single '&' in a text, lower-cased; none when it has no mnemonic.
QChar mnemonic(const QString& text) {
    // A doubled '&' stands for a literal one, so both are skipped: "A && &B" gives 'b'. A lone '&'
    // at the very end has no character after it and counts as no mnemonic.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&') {
                return text[i + 1].toLower();
            }
            ++i;
        }
    }
    return {};
}

}  // namespace

// Qt Test runs each private slot as a test of its own, except the one ending in _data, which
// supplies the rows for the slot it is named after. Each test builds a fresh window, so focus and
// state do not carry over.
class AccessibilityTest : public QObject {
    Q_OBJECT
  private slots:
    void every_control_is_named_and_described() {
        TestWindow window;
        QVERIFY(window.show());
        // Gathers the names of all offenders, so one failing run lists them together instead of
        // stopping at the first.
        QStringList missing;
        for (QWidget* widget : window.root->findChildren<QWidget*>()) {
            // A control is a widget that accepts focus and is not hidden within the window. The
            // labels that show values take no focus, so the next line picks them by the ending of
            // their object name.
            const bool control =
                widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(window.root.get());
            const bool value = widget->objectName().endsWith("_label");
            if (!control && !value) {
                continue;
            }
            QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(widget);
            if (seen == nullptr || seen->text(QAccessible::Name).isEmpty() ||
                seen->text(QAccessible::Description).isEmpty()) {
                // A widget without an object name is reported by its class name, so that the
                // message still gives a hint where to look.
                missing << (widget->objectName().isEmpty()
                                ? QString(widget->metaObject()->className())
                                : widget->objectName());
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    void captions_name_their_controls_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("control");
        // The captions keep their '&' because the test compares the raw text of the label, not
        // what the screen shows.
        QTest::addRow("serial port") << "Serial &Port:"
                                     << "port_combo";
        QTest::addRow("baud rate") << "&Baud Rate:"
                                   << "baud_combo";
        QTest::addRow("firmware file") << "&Firmware File:"
                                       << "file_entry";
        QTest::addRow("operation") << "&Operation:"
                                   << "flash_radio";
    }

    void captions_name_their_controls() {
        QFETCH(QString, caption);
        QFETCH(QString, control);
        TestWindow window;
        QLabel* found = nullptr;
        for (QLabel* label : window.root->findChildren<QLabel*>()) {
            if (label->text() == caption) {
                found = label;
            }
        }
        QVERIFY2(found != nullptr, qPrintable(caption));
        QVERIFY(found->buddy() != nullptr);
        // The buddy is the widget that receives the focus when the caption's mnemonic is pressed.
        // The caption of the operation leads to the first radio button, as a label can have only
        // one buddy.
        QCOMPARE(found->buddy()->objectName(), control);
    }

    // Alt and a letter reaches one control only.
    void mnemonics_do_not_clash() {
        TestWindow window;
        // Maps each letter to the texts that claim it; two texts under one letter are a clash.
        // Letters are lower-cased beforehand, so "&Port" and "&port" would clash.
        QMap<QChar, QStringList> owners;
        for (QLabel* label : window.root->findChildren<QLabel*>()) {
            // A label's mnemonic acts only through its buddy, so a label without one claims no
            // letter.
            if (const QChar key = mnemonic(label->text()); !key.isNull() && label->buddy()) {
                owners[key] << label->text();
            }
        }
        for (QAbstractButton* button : window.root->findChildren<QAbstractButton*>()) {
            if (const QChar key = mnemonic(button->text()); !key.isNull()) {
                owners[key] << button->text();
            }
        }
        for (QGroupBox* group : window.root->findChildren<QGroupBox*>()) {
            if (const QChar key = mnemonic(group->title()); !key.isNull()) {
                owners[key] << group->title();
            }
        }
        QStringList clashes;
        for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
            if (it.value().size() > 1) {
                clashes << it.value().join(" / ");
            }
        }
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join("; ")));
        // Every button can be pressed from the keyboard.
        for (const char* name : {"refresh_btn", "browse_btn", "flash_radio", "reset_radio",
                                 "start_btn", "stop_btn", "clear_btn"}) {
            QVERIFY2(!mnemonic(window.child<QAbstractButton>(name)->text()).isNull(), name);
        }
    }

    void tab_visits_the_controls_from_top_to_bottom() {
        TestWindow window;
        QVERIFY(window.show());
        window.root->activateWindow();
        // Keyboard focus needs an active window: without one, focusWidget returns null and the key
        // presses below would have no target.
        QVERIFY(QTest::qWaitForWindowActive(window.root.get()));
        window.child<QWidget>("port_combo")->setFocus();
        QStringList visited{"port_combo"};
        for (int i = 0; i < 10; ++i) {
            // The focused widget is asked for again on each pass, so every Tab goes to the control
            // the previous one reached.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        // Done is skipped while no operation runs; after the log Tab comes round again.
        QCOMPARE(visited, (QStringList{"port_combo", "refresh_btn", "baud_combo", "file_entry",
                                       "browse_btn", "flash_radio", "start_btn", "clear_btn",
                                       "log_text", "port_combo", "refresh_btn"}));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
