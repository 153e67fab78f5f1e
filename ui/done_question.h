// Done while a flash's packages are going out: the window asks before it cuts the transfer, and
// the flash runs on while the question is open. "Continue flashing" is the default and Escape's
// answer; the question closes by itself, stopping nothing, once the transfer is no longer under
// way (the install acknowledged, or the flash ended).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "ui/operation_records.h"

class QMessageBox;
class QPushButton;
class QWidget;

namespace brindle {

class DoneQuestion : public QObject {
  public:
    // stop ends the operation; the question is shown over parent, which must outlive this.
    DoneQuestion(QWidget* parent, std::function<void()> stop);

    // Asks about the flash that record describes, which must be under way; the question already
    // open is raised instead. Returns at once.
    void ask(const OperationRecord& record);
    // The running operation's record changed (null: none runs): the question follows how far the
    // transfer is, or closes.
    void follow(const OperationRecord* running);
    // The question's text for that flash.
    static QString text(const OperationRecord& record);

  private:
    QWidget* const parent_;
    std::function<void()> stop_;
    QPointer<QMessageBox> box_;
    QPointer<QPushButton> stop_button_;
};

}  // namespace brindle
