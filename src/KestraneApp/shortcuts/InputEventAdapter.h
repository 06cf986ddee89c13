// The Qt side of turning an input event into a trigger: reads a QKeyEvent or a
// QMouseEvent into the plain InputDescription of the shortcut model and maps it
// with triggerForInput() (shortcuts/InputMapping.h holds every rule).
//
// Only a key press (auto-repeated presses included) and the press of a mouse
// button other than the left and right ones give a trigger. A double press
// arrives from Qt as press, press, double click: the two presses give two
// triggers, the double click none. Releases, moves, wheel and every other
// event give nothing. Main thread (it reads Qt events); no state.
#pragma once

#include "shortcuts/InputMapping.h"
#include "shortcuts/InputTrigger.h"

#include <optional>

class QEvent;

namespace kestrane {

// The plain description of a key or mouse-button press; nothing for any other event.
std::optional<InputDescription> inputDescription(const QEvent& event);

// The trigger that the event stands for, or nothing.
std::optional<InputTrigger> triggerForEvent(const QEvent& event);

} // namespace kestrane
