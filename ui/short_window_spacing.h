// A short window keeps all its choices in view where it can: while the strip of choices shows
// less than the whole of them, the space around the controls below it is tightened, which gives
// the strip that much more height. A window tall enough for both has the full spacing.
#pragma once

#include <QMargins>
#include <utility>
#include <vector>

class QLayout;
class QScrollArea;

namespace brindle {

// Each layout's margins become the ones given while the area's widget shows only in part, and
// are its own otherwise. The layouts must outlive the area.
void tighten_when_short(QScrollArea* area, std::vector<std::pair<QLayout*, QMargins>> tight);

}  // namespace brindle
