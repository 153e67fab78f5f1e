#include "ui/short_window_spacing.h"

#include <QEvent>
#include <QLayout>
#include <QObject>
#include <QScrollArea>

namespace brindle {

namespace {

class Tightener : public QObject {
  public:
    Tightener(QScrollArea* area, std::vector<std::pair<QLayout*, QMargins>> tight)
        : QObject(area), area_(area), tight_(std::move(tight)) {
        for (const auto& [layout, margins] : tight_) {
            full_.push_back(layout->contentsMargins());
            const QMargins given = layout->contentsMargins() - margins;
            saved_ += given.top() + given.bottom();
        }
        area->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == area_ && event->type() == QEvent::Resize) {
            follow();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void follow() {
        const int content = area_->widget()->sizeHint().height();
        // The area's own height: its viewport follows it only after this event.
        const int shown = area_->maximumViewportSize().height();
        // Full spacing comes back only where the strip would still show everything with it: the
        // window does not switch back and forth at one height.
        if (!tight_on_ && shown < content) {
            set(true);
        } else if (tight_on_ && shown >= content + saved_) {
            set(false);
        }
    }

    void set(bool tight) {
        tight_on_ = tight;
        for (std::size_t i = 0; i < tight_.size(); ++i) {
            tight_[i].first->setContentsMargins(tight ? tight_[i].second : full_[i]);
        }
    }

    QScrollArea* const area_;
    const std::vector<std::pair<QLayout*, QMargins>> tight_;
    std::vector<QMargins> full_;
    int saved_ = 0;  // the height the tight margins give the strip
    bool tight_on_ = false;
};

}  // namespace

void tighten_when_short(QScrollArea* area, std::vector<std::pair<QLayout*, QMargins>> tight) {
    new Tightener(area, std::move(tight));
}

}  // namespace brindle
