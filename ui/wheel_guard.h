// The mouse wheel over the window's choices: a choice the operator has not taken (clicked into or
// tabbed to) keeps its value, and the wheel scrolls the strip of choices instead. Once a choice
// has the keyboard focus the wheel changes it as usual.
#pragma once

class QScrollArea;

namespace brindle {

// Guards every choice under the area's widget whose value the wheel would change (combo boxes,
// spin boxes, sliders): the wheel no longer gives them the focus either. The guards belong to the
// choices.
void keep_wheel_off_choices(QScrollArea* area);

}  // namespace brindle
