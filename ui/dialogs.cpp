/*
 * Backs each Dialogs entry with a real Qt dialog or desktop call; the first four block their
 * caller until the operator answers.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace brindle {

// The lambdas fill the struct by position, so their order must stay that of its fields: message,
// open_file, confirm, save_file, attention.
Dialogs Dialogs::system() {
    return {
        [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox::critical(parent, title, text);
        },
        [](QWidget* parent, const QString& title, const QString& filters) {
            return QFileDialog::getOpenFileName(parent, title, QString(), filters);
        },
        [](QWidget* parent, const QString& title, const QString& text, const QString& accept) {
            QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
            QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
            // Cancel is the default, so a stray Enter does not accept.
            box.setDefaultButton(box.addButton(QMessageBox::Cancel));
            box.exec();
            // Escape or closing the box counts as a refusal.
            return box.clickedButton() == yes;
        },
        [](QWidget* parent, const QString& title, const QString& suggested,
           const QString& filters) {
            return QFileDialog::getSaveFileName(parent, title, suggested, filters);
        },
        [](QWidget* window) { QApplication::alert(window); },
    };
}

}  // namespace brindle
