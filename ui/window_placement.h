// Where the window opens: centred in the available area of a screen (the screen less its panels
// and docks) and no larger than that area, whatever its size, scale or place among several screens.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace brindle {

// The geometry, frame included, of a window that wants size wanted and needs at least minimum,
// when the window manager adds frame around it (title bar, borders): as large as wanted but not
// beyond available, and centred there. A window whose minimum does not fit starts at available's
// top left, so that its title bar stays in reach.
QRect window_placement(const QRect& available, const QSize& wanted, const QSize& minimum,
                       const QMargins& frame);

// Sizes and moves a top-level window so: on the screen under the mouse pointer, where the operator
// is working, or on the primary screen.
void place_on_screen(QWidget& window);

// Content in a frameless scrolled area, so that the window's minimum stays small: on a screen too
// small for all of it (a laptop at a scale factor of 2) every control in it is reached by
// scrolling, and where it fits the area shows nothing of itself.
QScrollArea* scrolled(QWidget* content);

}  // namespace brindle
