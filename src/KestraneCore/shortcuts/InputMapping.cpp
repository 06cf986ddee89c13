/*
 * Turns a key press or a mouse button press into a trigger: a kind, a code, modifier bits and a
 * label to show. The event type picks the path. A key is first refused if it is a modifier or a
 * lock, then gets its code from the native scan code, or from the Qt key when there is no scan
 * code, and its label last. A mouse button gets the number of its flag bit. The functions work on
 * their arguments and constant tables alone, and input that cannot be a trigger gives nothing.
 */
#include "shortcuts/InputMapping.h"

#include <bit>

namespace kestrane {

namespace {

// X11 key codes are evdev codes shifted by 8.
constexpr std::uint32_t x11KeycodeOffset = 8;
// Start of the range for keys that the evdev table does not list. Table codes end at 126, so a
// scan code added to this base cannot collide with one.
constexpr std::uint16_t unmappedKeyBase = 0x8000;

// One row of a lookup table. The source side is an int because Qt's special keys, from 0x01000000
// up, do not fit in 16 bits.
struct CodePair {
    int from;
    std::uint16_t to;
};

// evdev code -> AppKit virtual key code.
constexpr CodePair evdevToAppKit[] = {
    {1, 53},    // Escape
    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},  {7, 22}, {8, 26}, {9, 28}, {10, 25}, {11, 29}, // 1 ... 0
    {12, 27},   // minus
    {13, 24},   // equal
    {14, 51},   // Backspace (AppKit's Delete)
    {15, 48},   // Tab
    {16, 12},   {17, 13},   {18, 14},   {19, 15},   {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31}, {25, 35}, // Q ... P
    {26, 33},   // [
    {27, 30},   // ]
    {28, 36},   // Return
    {29, 59},   // left Ctrl
    {30, 0},    {31, 1},    {32, 2},    {33, 3},    {34, 5},  {35, 4}, {36, 38}, {37, 40}, {38, 37}, // A ... L
    {39, 41},   // ;
    {40, 39},   // '
    {41, 50},   // `
    {42, 56},   // left Shift
    {43, 42},   // backslash
    {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11}, {49, 45}, {50, 46}, // Z ... M
    {51, 43},   // ,
    {52, 47},   // .
    {53, 44},   // /
    {54, 60},   // right Shift
    {55, 67},   // keypad *
    {56, 58},   // left Alt
    {57, 49},   // Space
    {58, 57},   // Caps Lock
    {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96}, {64, 97}, {65, 98}, {66, 100}, {67, 101}, {68, 109}, // F1 ... F10
    {71, 89},   {72, 91},   {73, 92},   // keypad 7 8 9
    {74, 78},   // keypad -
    {75, 86},   {76, 87},   {77, 88},   // keypad 4 5 6
    {78, 69},   // keypad +
    {79, 83},   {80, 84},   {81, 85},   {82, 82}, // keypad 1 2 3 0
    {83, 65},   // keypad .
    {86, 10},   // the ISO key beside left Shift
    {87, 103},  {88, 111},  // F11 F12
    {96, 76},   // keypad Enter
    {97, 62},   // right Ctrl
    {98, 75},   // keypad /
    {100, 61},  // right Alt
    {102, 115}, // Home
    {103, 126}, // Up
    {104, 116}, // Page Up
    {105, 123}, // Left
    {106, 124}, // Right
    {107, 119}, // End
    {108, 125}, // Down
    {109, 121}, // Page Down
    {110, 114}, // Insert (AppKit's Help, at the same place)
    {111, 117}, // Delete (AppKit's forward delete)
    {113, 74},  {114, 73},  {115, 72},  // mute, volume down, volume up
    {117, 81},  // keypad =
    {125, 55},  // left Super (AppKit's Command key position)
    {126, 54},  // right Super
    {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64}, {188, 79}, {189, 80}, {190, 90}, // F13 ... F20
};

// Qt::Key on a US layout -> AppKit code; shifted symbols name their key.
constexpr CodePair usKeys[] = {
    {Qt::Key_A, 0},  {Qt::Key_B, 11}, {Qt::Key_C, 8},  {Qt::Key_D, 2},  {Qt::Key_E, 14}, {Qt::Key_F, 3},
    {Qt::Key_G, 5},  {Qt::Key_H, 4},  {Qt::Key_I, 34}, {Qt::Key_J, 38}, {Qt::Key_K, 40}, {Qt::Key_L, 37},
    {Qt::Key_M, 46}, {Qt::Key_N, 45}, {Qt::Key_O, 31}, {Qt::Key_P, 35}, {Qt::Key_Q, 12}, {Qt::Key_R, 15},
    {Qt::Key_S, 1},  {Qt::Key_T, 17}, {Qt::Key_U, 32}, {Qt::Key_V, 9},  {Qt::Key_W, 13}, {Qt::Key_X, 7},
    {Qt::Key_Y, 16}, {Qt::Key_Z, 6},
    {Qt::Key_1, 18}, {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_5, 23},
    {Qt::Key_6, 22}, {Qt::Key_7, 26}, {Qt::Key_8, 28}, {Qt::Key_9, 25}, {Qt::Key_0, 29},
    {Qt::Key_Exclam, 18}, {Qt::Key_At, 19}, {Qt::Key_NumberSign, 20}, {Qt::Key_Dollar, 21},
    {Qt::Key_Percent, 23}, {Qt::Key_AsciiCircum, 22}, {Qt::Key_Ampersand, 26}, {Qt::Key_Asterisk, 28},
    {Qt::Key_ParenLeft, 25}, {Qt::Key_ParenRight, 29},
    {Qt::Key_Minus, 27}, {Qt::Key_Underscore, 27}, {Qt::Key_Equal, 24}, {Qt::Key_Plus, 24},
    {Qt::Key_BracketLeft, 33}, {Qt::Key_BraceLeft, 33}, {Qt::Key_BracketRight, 30}, {Qt::Key_BraceRight, 30},
    {Qt::Key_Backslash, 42}, {Qt::Key_Bar, 42}, {Qt::Key_Semicolon, 41}, {Qt::Key_Colon, 41},
    {Qt::Key_Apostrophe, 39}, {Qt::Key_QuoteDbl, 39}, {Qt::Key_QuoteLeft, 50}, {Qt::Key_AsciiTilde, 50},
    {Qt::Key_Comma, 43}, {Qt::Key_Less, 43}, {Qt::Key_Period, 47}, {Qt::Key_Greater, 47},
    {Qt::Key_Slash, 44}, {Qt::Key_Question, 44},
    {Qt::Key_Space, 49}, {Qt::Key_Return, 36}, {Qt::Key_Enter, 76}, {Qt::Key_Escape, 53},
    {Qt::Key_Tab, 48}, {Qt::Key_Backtab, 48}, {Qt::Key_Backspace, 51}, {Qt::Key_Delete, 117},
    {Qt::Key_Insert, 114}, {Qt::Key_Help, 114}, {Qt::Key_Home, 115}, {Qt::Key_End, 119},
    {Qt::Key_PageUp, 116}, {Qt::Key_PageDown, 121},
    {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Up, 126}, {Qt::Key_Down, 125},
    {Qt::Key_F1, 122}, {Qt::Key_F2, 120}, {Qt::Key_F3, 99},  {Qt::Key_F4, 118}, {Qt::Key_F5, 96},
    {Qt::Key_F6, 97},  {Qt::Key_F7, 98},  {Qt::Key_F8, 100}, {Qt::Key_F9, 101}, {Qt::Key_F10, 109},
    {Qt::Key_F11, 103}, {Qt::Key_F12, 111}, {Qt::Key_F13, 105}, {Qt::Key_F14, 107}, {Qt::Key_F15, 113},
    {Qt::Key_F16, 106}, {Qt::Key_F17, 64}, {Qt::Key_F18, 79}, {Qt::Key_F19, 80}, {Qt::Key_F20, 90},
};

// Qt::Key with the keypad modifier -> AppKit keypad code.
constexpr CodePair usKeypadKeys[] = {
    {Qt::Key_0, 82}, {Qt::Key_1, 83}, {Qt::Key_2, 84}, {Qt::Key_3, 85}, {Qt::Key_4, 86},
    {Qt::Key_5, 87}, {Qt::Key_6, 88}, {Qt::Key_7, 89}, {Qt::Key_8, 91}, {Qt::Key_9, 92},
    {Qt::Key_Period, 65}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Minus, 78},
    {Qt::Key_Slash, 75}, {Qt::Key_Equal, 81}, {Qt::Key_Enter, 76},
};

// Linear search; the first matching row wins. The optional is needed because 0 is a real result
// (the A key), so it could not stand for "not found".
template <std::size_t N>
std::optional<std::uint16_t> lookUp(const CodePair (&table)[N], int from)
{
    for (const CodePair& pair : table)
        if (pair.from == from)
            return pair.to;
    return std::nullopt;
}

// Shift, Ctrl, Alt and Super keys on either side, Caps Lock and Num Lock.
bool isModifierOrLockScanCode(std::uint32_t nativeScanCode)
{
    // A code below the offset becomes 0, which matches no case, instead of wrapping round to a
    // huge unsigned number. Example: 50 - 8 = 42, left Shift.
    switch (nativeScanCode >= x11KeycodeOffset ? nativeScanCode - x11KeycodeOffset : 0) {
    case 29: case 97: case 42: case 54: case 56: case 100: case 125: case 126: case 58: case 69:
        return true;
    default:
        return false;
    }
}

// The same refusal by the key's meaning instead of its place: it also covers input without a scan
// code, and an ordinary key that the layout turns into a modifier.
bool isModifierOrLockKey(int key)
{
    switch (key) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta: case Qt::Key_Alt: case Qt::Key_AltGr:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_Super_L: case Qt::Key_Super_R:
    case Qt::Key_Hyper_L: case Qt::Key_Hyper_R: case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// Names that replace the key's character: the arrows, Return, Escape and
// Space in their Spanish words, editing keys in the desktop's usual symbols,
// function keys by number.
QString fixedKeyName(std::uint16_t code)
{
    switch (code) {
    case 123: return QStringLiteral("←");
    case 124: return QStringLiteral("→");
    case 125: return QStringLiteral("↓");
    case 126: return QStringLiteral("↑");
    case 36: return QStringLiteral("Intro");
    case 53: return QStringLiteral("Esc");
    case 49: return QStringLiteral("Espacio");
    case 48: return QStringLiteral("⇥");
    case 51: return QStringLiteral("⌫");
    case 117: return QStringLiteral("⌦");
    case 115: return QStringLiteral("↖");
    case 119: return QStringLiteral("↘");
    case 116: return QStringLiteral("⇞");
    case 121: return QStringLiteral("⇟");
    case 76: return QStringLiteral("⌤");
    default: break;
    }
    // The position is the name: 96 stands at index 4, so it gives "F5". Reordering this list
    // renames the keys.
    static constexpr std::uint16_t functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                                     103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
    for (std::size_t i = 0; i < std::size(functionKeys); ++i)
        if (functionKeys[i] == code)
            return QStringLiteral("F") + QString::number(i + 1);
    return {};
}

// The character a Qt::Key stands for, upper-cased; empty for keys that are
// no character (Qt's special keys start at 0x01000000).
QString characterName(int key)
{
    // Space and the control codes below it count as no character here. Surrogates and values above
    // 0x10FFFF are not code points that can be converted, so they are dropped before the
    // conversion.
    if (key <= 0x20 || key >= 0x01000000 || (key >= 0xD800 && key <= 0xDFFF) || key > 0x10FFFF)
        return {};
    const char32_t character = static_cast<char32_t>(key);
    const QString text = QString::fromUcs4(&character, 1);
    // A character above U+FFFF becomes two UTF-16 units, and the first alone does not count as
    // printable; the second test lets such a pair through.
    if (!text.at(0).isPrint() && !QChar::isHighSurrogate(text.at(0).unicode()))
        return {};
    return text.toUpper();
}

// The fixed name comes first, by code, then the character the key types, then a number. The
// character follows the user's layout while the code follows the place: on a French keyboard the
// key with code 12 (Q on a US layout) is labelled "A".
QString keyName(std::uint16_t code, int key)
{
    if (QString fixed = fixedKeyName(code); !fixed.isEmpty())
        return fixed;
    if (QString character = characterName(key); !character.isEmpty())
        return character;
    // An unlisted key shows its native scan code without the base: 0x8000 + 200 reads "Tecla 200".
    const int number = code >= unmappedKeyBase ? code - unmappedKeyBase : code;
    return QStringLiteral("Tecla ") + QString::number(number);
}

std::optional<InputTrigger> keyTrigger(const InputDescription& input)
{
    if (isModifierOrLockKey(input.key) || isModifierOrLockScanCode(input.nativeScanCode))
        return std::nullopt;
    // The scan code names the physical key, so a trigger stays in the same place when the layout
    // changes. The Qt key serves only when the scan code is 0; a scan code that gives no code is
    // not tried again as a Qt key.
    const auto code = input.nativeScanCode != 0 ? keyCodeForScanCode(input.nativeScanCode)
                                                : keyCodeForQtKey(input.key, input.modifiers);
    if (!code)
        return std::nullopt;
    const std::uint64_t modifiers = triggerModifiers(input.modifiers);
    return InputTrigger{InputTrigger::Kind::key, *code, modifiers, modifierSymbols(modifiers) + keyName(*code, input.key)};
}

std::optional<InputTrigger> mouseTrigger(const InputDescription& input)
{
    const auto number = mouseButtonNumber(input.button);
    // Numbers 0 and 1 are the left and right buttons, which cannot be triggers. The first one
    // accepted is the middle button, number 2; the label counts from 1, so it reads "Ratón 3".
    if (!number || *number <= 1)
        return std::nullopt;
    const std::uint64_t modifiers = triggerModifiers(input.modifiers);
    return InputTrigger{InputTrigger::Kind::mouse, *number, modifiers,
                        modifierSymbols(modifiers) + QStringLiteral("Ratón ") + QString::number(*number + 1)};
}

} // namespace

// Collects the four modifiers that tell triggers apart. Other Qt flags, such as the keypad one,
// are dropped: a keypad key differs by its code instead.
std::uint64_t triggerModifiers(Qt::KeyboardModifiers modifiers)
{
    std::uint64_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= shiftModifier;
    // Super takes the control bit and Ctrl, below, the command bit. This is the pairing Qt uses on
    // macOS, where its ControlModifier means Command and its MetaModifier means Control.
    if (modifiers & Qt::MetaModifier)
        bits |= controlModifier;
    if (modifiers & Qt::AltModifier)
        bits |= optionModifier;
    if (modifiers & Qt::ControlModifier)
        bits |= commandModifier;
    return bits;
}

// Looks the key up by its evdev code, then falls back to the unlisted range. Example: 38 - 8 = 30,
// which the table maps to 0, the A key.
std::optional<std::uint16_t> keyCodeForScanCode(std::uint32_t nativeScanCode)
{
    if (nativeScanCode >= x11KeycodeOffset) {
        if (auto code = lookUp(evdevToAppKit, int(nativeScanCode - x11KeycodeOffset)))
            return code;
    }
    // 0 means no scan code. The upper limit keeps the sum within 16 bits: 0x7FFF gives 0xFFFF,
    // while 0x8000 would wrap to 0 and pass for the A key.
    if (nativeScanCode == 0 || nativeScanCode > 0xFFFFu - unmappedKeyBase)
        return std::nullopt;
    // The base is added to the native code, not to the one shifted by 8; the label gets its number
    // back by subtracting the base alone.
    return static_cast<std::uint16_t>(unmappedKeyBase + nativeScanCode);
}

// The keypad table goes first, because Qt gives both digit rows the same key: Key_5 is 87 with the
// keypad flag and 23 without. Keypad keys missing from it, such as the arrows, fall through to the
// main table. An unknown key gives nothing here, with no fallback range.
std::optional<std::uint16_t> keyCodeForQtKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::KeypadModifier) {
        if (auto code = lookUp(usKeypadKeys, key))
            return code;
    }
    return lookUp(usKeys, key);
}

std::optional<std::uint16_t> mouseButtonNumber(Qt::MouseButton button)
{
    const auto bits = static_cast<std::uint32_t>(button);
    // Each button is one flag bit, so no button (0) and a combination of several are refused. The
    // number is the bit's position: the middle button, 4, gives 2.
    if (!std::has_single_bit(bits))
        return std::nullopt;
    return static_cast<std::uint16_t>(std::countr_zero(bits));
}

std::optional<InputTrigger> triggerForInput(const InputDescription& input)
{
    // Only presses count. Qt sends the second press of a double click as an event type of its own,
    // so it gives no trigger, and neither do releases.
    switch (input.type) {
    case QEvent::MouseButtonPress: return mouseTrigger(input);
    case QEvent::KeyPress: return keyTrigger(input);
    default: return std::nullopt;
    }
}

} // namespace kestrane
