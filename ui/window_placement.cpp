#include "ui/window_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace brindle {

namespace {

// Until a window is shown its frame is unknown; this covers the title bar and borders of the
// common window managers.
constexpr QMargins kFrameAllowance(8, 40, 8, 8);

int centred(int start, int room, int length) {
    return start + std::max(0, (room - length) / 2);
}

}  // namespace

QRect window_placement(const QRect& available, const QSize& wanted, const QSize& minimum,
                       const QMargins& frame) {
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    const QSize outer = size.grownBy(frame);
    return {centred(available.x(), available.width(), outer.width()),
            centred(available.y(), available.height(), outer.height()), outer.width(),
            outer.height()};
}

void place_on_screen(QWidget& window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                   outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (frame.isNull() && !window.isVisible()) {
        frame = kFrameAllowance;
    }
    const QRect placed =
        window_placement(screen->availableGeometry(), window.size(),
                         window.minimumSizeHint().expandedTo(window.minimumSize()), frame);
    window.resize(placed.size().shrunkBy(frame));
    // A window's position is that of its frame.
    window.move(placed.topLeft());
}

QScrollArea* scrolled(QWidget* content) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Tab goes from control to control; focus on a control scrolls it into view.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(content);
    return area;
}

}  // namespace brindle
