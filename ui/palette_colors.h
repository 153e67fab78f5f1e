// The window's text colours. Each keeps its meaning (blue information, green success, red failure,
// orange warning, purple reset, a dark-blue heading, grey info lines) in a shade chosen for the
// background it is drawn on, so that it stays legible under a light and under a dark palette.
#pragma once

#include <QColor>

#include "operation/events.h"

namespace brindle {

// WCAG's relative luminance of a colour, 0 (black) to 1 (white).
double relative_luminance(const QColor& color);

// WCAG's contrast ratio of two colours, 1 to 21; text needs 4.5 to be read with ease.
double contrast_ratio(const QColor& a, const QColor& b);

inline constexpr double kMinimumContrast = 4.5;

// The colour the window gives text of a tone, as it reads on white; plain text has none (an
// invalid colour): the palette's own text colour applies.
QColor tone_color(Tone tone);

// The heading's dark blue, as it reads on white.
QColor heading_color();

// The shade of a text colour for text on background: the colour itself when it already reads
// there, otherwise the nearest darker shade (on a light background) or lighter one (on a dark
// background) of the same hue that reaches kMinimumContrast. An invalid colour stays invalid.
QColor text_color(const QColor& color, const QColor& background);

}  // namespace brindle
