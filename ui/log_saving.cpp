/*
 * Writes the log's text to a file and wires the ways to ask for it: a context menu built afresh
 * for each request, and a window-wide shortcut.
 */
#include "ui/log_saving.h"

#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QShortcut>

namespace brindle {

QString write_log_file(const QString& text, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return file.errorString();
    }
    QByteArray bytes = text.toUtf8();
    // "a" is written as "a" and a newline; an empty text stays an empty file.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        bytes.append('\n');
    }
    // QSaveFile writes to a temporary file, and commit() puts it in place of the target. Leaving
    // before that discards it.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return file.errorString();
    }
    return {};
}

QMenu* log_context_menu(QPlainTextEdit* log, const std::function<void()>& save) {
    QMenu* menu = log->createStandardContextMenu();
    menu->addSeparator();
    QAction* action = menu->addAction(QStringLiteral("Save Log…"));
    action->setObjectName("save_log_action");
    // Shown beside the entry; the window's own shortcut does the saving.
    action->setShortcut(QKeySequence::Save);
    // A second window-wide Ctrl+S would be ambiguous to Qt, and neither shortcut would be
    // activated.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setEnabled(!log->document()->isEmpty());
    QObject::connect(action, &QAction::triggered, log, save);
    return menu;
}

void offer_log_saving(QPlainTextEdit* log, std::function<void()> save) {
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(log, &QWidget::customContextMenuRequested, log,
                     [log, save](const QPoint& where) {
                         QMenu* menu = log_context_menu(log, save);
                         // popup() returns while the menu is still open, so the menu must delete
                         // itself on closing.
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(log->viewport()->mapToGlobal(where));
                     });
    // Where the keyboard asks for the menu: at the text cursor.
    auto* menu_key = new QShortcut(log);
    menu_key->setKeys({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    menu_key->setContext(Qt::WidgetShortcut);
    QObject::connect(menu_key, &QShortcut::activated, log,
                     [log] { emit log->customContextMenuRequested(log->cursorRect().center()); });
    // log->window() is read now, so the log must already sit in its final window.
    auto* save_key = new QShortcut(QKeySequence::Save, log->window());
    QObject::connect(save_key, &QShortcut::activated, log, [log, save = std::move(save)] {
        if (!log->document()->isEmpty()) {
            save();
        }
    });
}

}  // namespace brindle
