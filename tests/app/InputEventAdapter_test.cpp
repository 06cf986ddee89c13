// From Qt key and mouse events to triggers: which events give one, and what it holds.
#include "shortcuts/InputEventAdapter.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

using namespace kestrane;

namespace {

// Builds a mouse event at a fixed position that no check looks at. The buttons still held are none
// on release, since Qt reports the state after the event, and the button itself otherwise.
QMouseEvent mouse(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {})
{
    return QMouseEvent(type, QPointF(5, 5), QPointF(5, 5), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                       modifiers);
}

TEST(InputEventAdapter, OnlyKeyPressesAndExtraButtonPressesGiveTriggers)
{
    // Built without a native scan code, so the trigger's code has to be found from the Qt key.
    const QKeyEvent shiftFive(QEvent::KeyPress, Qt::Key_5, Qt::ShiftModifier);
    // The last argument marks the press as an auto-repeat, which must still give a trigger.
    const QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    // Ctrl+S from a real keyboard: the scan code names the key, the text is a control code.
    const QKeyEvent physical(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, 31 + 8, 0, 0, QStringLiteral("\x13"));
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_5, Qt::NoModifier);
    const QKeyEvent shiftAlone(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);

    // The rows only point at the events above, which have to outlive the loop.
    const struct {
        const char* name;
        const QEvent* event;
        std::optional<InputTrigger> expected;
    } cases[] = {
        {"shift 5", &shiftFive, InputTrigger{InputTrigger::Kind::key, 23, shiftModifier, QStringLiteral("⇧5")}},
        {"auto-repeated right arrow", &repeated, InputTrigger{InputTrigger::Kind::key, 124, 0, QStringLiteral("→")}},
        {"ctrl S by scan code", &physical, InputTrigger{InputTrigger::Kind::key, 1, commandModifier, QStringLiteral("⌘S")}},
        {"key release", &release, std::nullopt},
        {"shift alone", &shiftAlone, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto trigger = triggerForEvent(*c.event);
        // Ends the test on a mismatch, so the dereferences below are sound.
        ASSERT_EQ(trigger.has_value(), c.expected.has_value());
        if (trigger) {
            EXPECT_EQ(*trigger, *c.expected);
            // The display text is checked by itself, so the test does not depend on whether ==
            // compares it.
            EXPECT_EQ(trigger->display, c.expected->display);
        }
    }

    // Here the event is a member built in place from what mouse() returns, so no event is copied.
    // No button means that no trigger may come out.
    const struct {
        const char* name;
        QMouseEvent event;
        std::optional<std::uint16_t> button;
        QString display;
    } mouseCases[] = {
        {"left press", mouse(QEvent::MouseButtonPress, Qt::LeftButton), std::nullopt, {}},
        {"right press", mouse(QEvent::MouseButtonPress, Qt::RightButton), std::nullopt, {}},
        {"middle press", mouse(QEvent::MouseButtonPress, Qt::MiddleButton), 2, QStringLiteral("Ratón 3")},
        {"back press with ctrl", mouse(QEvent::MouseButtonPress, Qt::BackButton, Qt::ControlModifier), 3,
         QStringLiteral("⌘Ratón 4")},
        {"back double click", mouse(QEvent::MouseButtonDblClick, Qt::BackButton), std::nullopt, {}},
        {"back release", mouse(QEvent::MouseButtonRelease, Qt::BackButton), std::nullopt, {}},
    };
    // The number shown is the code plus one: the middle button has code 2 and reads "Ratón 3", the
    // back button has code 3 and reads "Ratón 4". Qt's Control appears as the command sign, as it
    // does for keys.
    for (const auto& c : mouseCases) {
        SCOPED_TRACE(c.name);
        const auto trigger = triggerForEvent(c.event);
        ASSERT_EQ(trigger.has_value(), c.button.has_value());
        if (trigger) {
            EXPECT_EQ(trigger->kind, InputTrigger::Kind::mouse);
            EXPECT_EQ(trigger->code, *c.button);
            EXPECT_EQ(trigger->display, c.display);
        }
    }
}

} // namespace
