// What a screen reader says for each of the window's controls: a name, and a description of what
// the control does.
#pragma once

class QWidget;

namespace brindle {

// Gives every control under root that has a description here, found by object name, its
// accessible name and description.
void describe_controls(QWidget* root);

}  // namespace brindle
