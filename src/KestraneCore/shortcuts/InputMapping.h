// The mapping of Linux key and mouse events to input triggers, as a pure
// function of a plain description of the event, so that it is tested without a
// display. The window event catcher fills an InputDescription from the Qt event.
//
// Keys are named by the AppKit virtual key code of the physical key: the X11
// scan code (evdev + 8, QKeyEvent::nativeScanCode()) is looked up in a table of
// the main block, keypad, arrows, editing keys and F1-F20; when the scan code is
// 0 (a synthetic event) the Qt::Key is read as a key of a US layout (Shift+5
// arrives as Key_Percent and is the 5 key). A physical key that has no AppKit
// code gets 0x8000 + its scan code and shows as "Tecla " + the scan code.
//
// Modifiers: Ctrl is command (0x100000), Super/Meta control (0x40000), Alt
// option (0x80000) and Shift shift (0x20000), as Qt itself maps them on the
// Mac; nothing else counts, Caps Lock never. Key names come from the key code
// and the Qt::Key, never from the event text (Ctrl+Q gives U+0011 there).
//
// No trigger: key releases, presses of modifier or lock keys alone, left and
// right mouse presses, mouse releases and double clicks, and any other event.
// Thread-safe; no state.
#pragma once

#include "shortcuts/InputTrigger.h"

#include <QEvent>

#include <cstdint>
#include <optional>

namespace kestrane {

struct InputDescription {
    // QEvent::KeyPress and QEvent::MouseButtonPress may give a trigger.
    QEvent::Type type = QEvent::None;
    // X11/XKB key code (evdev code + 8); 0 when the event carries none.
    std::uint32_t nativeScanCode = 0;
    // A Qt::Key value.
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    // The one button whose press this is.
    Qt::MouseButton button = Qt::NoButton;
};

std::optional<InputTrigger> triggerForInput(const InputDescription& input);

// The AppKit modifier bits of Qt's modifiers.
std::uint64_t triggerModifiers(Qt::KeyboardModifiers modifiers);

// The key code of a physical key: the AppKit code, or 0x8000 + the scan code
// for a key without one; nothing for scan codes that do not fit.
std::optional<std::uint16_t> keyCodeForScanCode(std::uint32_t nativeScanCode);

// The AppKit code of a Qt::Key on a US layout; keypad keys when the keypad
// modifier is set. Nothing for keys off that layout.
std::optional<std::uint16_t> keyCodeForQtKey(int key, Qt::KeyboardModifiers modifiers);

// Bit index of a single Qt mouse button (middle 2, back 3, forward 4, ...).
std::optional<std::uint16_t> mouseButtonNumber(Qt::MouseButton button);

} // namespace kestrane
