#include "ui/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QObject>
#include <QScrollArea>
#include <QWheelEvent>

namespace brindle {

namespace {

class WheelGuard : public QObject {
  public:
    WheelGuard(QWidget* choice, QScrollArea* area)
        : QObject(choice), choice_(choice), area_(area) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != choice_ || event->type() != QEvent::Wheel || taken()) {
            return QObject::eventFilter(watched, event);
        }
        // The strip scrolls where it can; the choice never sees the wheel.
        QApplication::sendEvent(area_->viewport(), event);
        event->accept();
        return true;
    }

  private:
    // The choice, or a part of it (an editable combo box's text), has the keyboard focus.
    bool taken() const {
        const QWidget* focus = QApplication::focusWidget();
        return focus != nullptr &&
               (focus == choice_ || choice_->isAncestorOf(focus) || focus->focusProxy() == choice_);
    }

    QWidget* const choice_;
    QScrollArea* const area_;
};

void guard(QWidget* choice, QScrollArea* area) {
    // A combo box's list, open, is a window of its own with its own scroll bar.
    if (choice->window() != area->window()) {
        return;
    }
    // A wheel focus would let the first notch take the choice and the next change it.
    if (choice->focusPolicy() == Qt::WheelFocus) {
        choice->setFocusPolicy(Qt::StrongFocus);
    }
    choice->installEventFilter(new WheelGuard(choice, area));
}

}  // namespace

void keep_wheel_off_choices(QScrollArea* area) {
    QWidget* choices = area->widget();
    for (QComboBox* combo : choices->findChildren<QComboBox*>()) {
        guard(combo, area);
    }
    for (QAbstractSpinBox* spin : choices->findChildren<QAbstractSpinBox*>()) {
        guard(spin, area);
    }
    for (QAbstractSlider* slider : choices->findChildren<QAbstractSlider*>()) {
        guard(slider, area);
    }
}

}  // namespace brindle
