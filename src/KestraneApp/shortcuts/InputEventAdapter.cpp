/*
 * Copies the fields a trigger needs out of a Qt event, then lets triggerForInput() decide whether
 * they make one, so no mapping rule lives here.
 */
#include "shortcuts/InputEventAdapter.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace kestrane {

std::optional<InputDescription> inputDescription(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress: {
        // The downcast is valid only because type() has just been tested.
        const auto& key = static_cast<const QKeyEvent&>(event);
        InputDescription input;
        input.type = QEvent::KeyPress;
        input.nativeScanCode = key.nativeScanCode();
        input.key = key.key();
        input.modifiers = key.modifiers();
        return input;
    }
    // Left and right presses are described too; this step does not filter by button.
    case QEvent::MouseButtonPress: {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        InputDescription input;
        input.type = QEvent::MouseButtonPress;
        input.modifiers = mouse.modifiers();
        input.button = mouse.button();
        return input;
    }
    default:
        return std::nullopt;
    }
}

std::optional<InputTrigger> triggerForEvent(const QEvent& event)
{
    const auto input = inputDescription(event);
    if (!input)
        return std::nullopt;
    return triggerForInput(*input);
}

} // namespace kestrane
