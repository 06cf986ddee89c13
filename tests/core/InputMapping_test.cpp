/*
 * Checks how raw Qt input becomes a shortcut trigger. The helpers build an InputDescription for a
 * key press or a mouse click, and table-driven tests pass it to triggerForInput, then compare the
 * trigger or expect none. A further test sends the triggers on to the default shortcut profile, so
 * mapping and lookup have to agree on codes and modifier bits. The last test calls
 * keyCodeForScanCode directly to pin the numeric range of the codes. The tests share no state, and
 * each row carries its complete input.
 */
#include "shortcuts/InputMapping.h"
#include "shortcuts/ShortcutProfile.h"

#include <gtest/gtest.h>

using namespace kestrane;

namespace {

// X11 key codes of the evdev codes used below.
constexpr std::uint32_t x11(std::uint32_t evdev) { return evdev + 8; }

// Scan code 0 stands for a synthetic press with no physical key behind it, in which case the
// mapping has to work from the Qt key alone. The button is not set here and keeps the initial
// value the struct gives it.
InputDescription press(std::uint32_t scanCode, int key, Qt::KeyboardModifiers modifiers = {})
{
    InputDescription input;
    input.type = QEvent::KeyPress;
    input.nativeScanCode = scanCode;
    input.key = key;
    input.modifiers = modifiers;
    return input;
}

// The event type is a parameter so that the rejection rows can send the same button as a release
// or a double click, while the other rows rely on the press default.
InputDescription click(Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {},
                       QEvent::Type type = QEvent::MouseButtonPress)
{
    InputDescription input;
    input.type = type;
    input.button = button;
    input.modifiers = modifiers;
    return input;
}

constexpr auto shift = Qt::ShiftModifier;
// Rows using this expect the command bit 0x100000, not the control bit: Qt's Meta modifier is the
// one that yields control, 0x40000.
constexpr auto ctrl = Qt::ControlModifier;

// What a row demands of the resulting trigger. The code is an int here so that values such as
// 0x8000 + 107 can be written without narrowing, and the display is UTF-8 text.
struct Expected {
    InputTrigger::Kind kind;
    int code;
    std::uint64_t modifiers;
    const char* display;
};

constexpr auto key = InputTrigger::Kind::key;
constexpr auto mouse = InputTrigger::Kind::mouse;

} // namespace

// The code has to come from the physical key and the display text from the Qt key. That is why the
// AZERTY row, with scan code 16 + 8 = 24 and Qt key A, expects code 12 but the text "A".
TEST(InputMapping, TurnsKeyAndButtonPressesIntoTriggers)
{
    // Modifiers add up from shift 0x20000, control 0x40000, option 0x80000 and command 0x100000,
    // so the row with all four expects 0x1E0000. A scan code with no mapped key becomes 0x8000
    // plus that scan code: Print is 99 + 8 = 107 and gives 0x8000 + 107. Mouse codes count from 2
    // for the middle button, and the text shows one more, so code 26 reads "Ratón 27".
    struct Case {
        const char* what;
        InputDescription input;
        Expected expected;
    } cases[] = {
        {"shift 5 is the basic trigger of five stars", press(x11(6), Qt::Key_Percent, shift), {key, 23, 0x20000, "⇧%"}},
        {"synthetic shift 5 on a US layout", press(0, Qt::Key_Percent, shift), {key, 23, 0x20000, "⇧%"}},
        {"plain 5", press(x11(6), Qt::Key_5), {key, 23, 0, "5"}},
        {"P with caps lock on", press(x11(25), Qt::Key_P), {key, 35, 0, "P"}},
        {"all four modifiers", press(x11(37), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | shift | Qt::MetaModifier),
         {key, 40, 0x1E0000, "⌃⌥⇧⌘K"}},
        {"Ctrl is command", press(x11(24), Qt::Key_O, ctrl), {key, 31, 0x100000, "⌘O"}},
        {"Super is control", press(x11(16), Qt::Key_Q, Qt::MetaModifier), {key, 12, 0x40000, "⌃Q"}},
        {"Alt is option", press(x11(31), Qt::Key_S, Qt::AltModifier), {key, 1, 0x80000, "⌥S"}},
        {"keypad and group bits never count", press(x11(30), Qt::Key_A, Qt::KeypadModifier | Qt::GroupSwitchModifier),
         {key, 0, 0, "A"}},
        {"the physical key names the code (AZERTY A)", press(x11(16), Qt::Key_A), {key, 12, 0, "A"}},
        {"Return", press(x11(28), Qt::Key_Return), {key, 36, 0, "Intro"}},
        {"Escape", press(x11(1), Qt::Key_Escape), {key, 53, 0, "Esc"}},
        {"Space", press(x11(57), Qt::Key_Space), {key, 49, 0, "Espacio"}},
        {"left", press(x11(105), Qt::Key_Left), {key, 123, 0, "←"}},
        {"right", press(x11(106), Qt::Key_Right), {key, 124, 0, "→"}},
        {"down", press(x11(108), Qt::Key_Down), {key, 125, 0, "↓"}},
        {"up", press(x11(103), Qt::Key_Up), {key, 126, 0, "↑"}},
        {"Tab", press(x11(15), Qt::Key_Tab), {key, 48, 0, "⇥"}},
        {"Shift+Tab", press(x11(15), Qt::Key_Backtab, shift), {key, 48, 0x20000, "⇧⇥"}},
        {"Backspace", press(x11(14), Qt::Key_Backspace), {key, 51, 0, "⌫"}},
        {"Delete", press(x11(111), Qt::Key_Delete), {key, 117, 0, "⌦"}},
        {"Home", press(x11(102), Qt::Key_Home), {key, 115, 0, "↖"}},
        {"End", press(x11(107), Qt::Key_End), {key, 119, 0, "↘"}},
        {"Page Up", press(x11(104), Qt::Key_PageUp), {key, 116, 0, "⇞"}},
        {"Page Down", press(x11(109), Qt::Key_PageDown), {key, 121, 0, "⇟"}},
        {"F1", press(x11(59), Qt::Key_F1), {key, 122, 0, "F1"}},
        {"F5", press(x11(63), Qt::Key_F5), {key, 96, 0, "F5"}},
        {"F12", press(x11(88), Qt::Key_F12), {key, 111, 0, "F12"}},
        {"minus", press(x11(12), Qt::Key_Minus), {key, 27, 0, "-"}},
        {"equals", press(x11(13), Qt::Key_Equal), {key, 24, 0, "="}},
        {"grave", press(x11(41), Qt::Key_QuoteLeft), {key, 50, 0, "`"}},
        {"slash", press(x11(53), Qt::Key_Slash), {key, 44, 0, "/"}},
        {"Spanish ñ key names its letter", press(x11(39), 0xF1), {key, 41, 0, "Ñ"}},
        {"Ctrl+Q is named from the key, not the control character", press(x11(16), Qt::Key_Q, ctrl),
         {key, 12, 0x100000, "⌘Q"}},
        {"keypad 5", press(x11(76), Qt::Key_5, Qt::KeypadModifier), {key, 87, 0, "5"}},
        {"synthetic keypad 5", press(0, Qt::Key_5, Qt::KeypadModifier), {key, 87, 0, "5"}},
        {"synthetic F3", press(0, Qt::Key_F3), {key, 99, 0, "F3"}},
        {"synthetic Ctrl+Shift+Q", press(0, Qt::Key_Q, ctrl | shift), {key, 12, 0x120000, "⇧⌘Q"}},
        {"a key without an AppKit code", press(x11(99), Qt::Key_Print), {key, 0x8000 + 107, 0, "Tecla 107"}},
        {"an unmapped key with a character", press(x11(89), 0xA5), {key, 0x8000 + 97, 0, "¥"}},
        {"middle button", click(Qt::MiddleButton), {mouse, 2, 0, "Ratón 3"}},
        {"back button", click(Qt::BackButton), {mouse, 3, 0, "Ratón 4"}},
        {"back button with Ctrl", click(Qt::BackButton, ctrl), {mouse, 3, 0x100000, "⌘Ratón 4"}},
        {"forward button", click(Qt::ForwardButton), {mouse, 4, 0, "Ratón 5"}},
        {"extra button 3", click(Qt::ExtraButton3), {mouse, 5, 0, "Ratón 6"}},
        {"extra button 24", click(Qt::ExtraButton24), {mouse, 26, 0, "Ratón 27"}},
    };
    for (const auto& c : cases) {
        const auto trigger = triggerForInput(c.input);
        // This must stop the test on failure, because the lines below dereference the optional.
        ASSERT_TRUE(trigger.has_value()) << c.what;
        EXPECT_EQ(trigger->kind, c.expected.kind) << c.what;
        EXPECT_EQ(trigger->code, c.expected.code) << c.what;
        EXPECT_EQ(trigger->modifiers, c.expected.modifiers) << c.what;
        // The expected literals hold arrows and accented letters, so they have to be decoded as
        // UTF-8 before the comparison.
        EXPECT_EQ(trigger->display, QString::fromUtf8(c.expected.display)) << c.what;
    }
}

// An empty result means the input must not act as a shortcut. Modifier and lock keys, media keys
// without a scan code, left and right clicks, and events other than a press all belong here.
TEST(InputMapping, GivesNoTriggerForModifiersReleasesAndPrimaryClicks)
{
    // Both events start as a valid press of A and differ from it in the type alone, so a rejection
    // can only come from the event type.
    InputDescription release = press(x11(30), Qt::Key_A);
    release.type = QEvent::KeyRelease;
    InputDescription other = press(x11(30), Qt::Key_A);
    // Qt can send a ShortcutOverride ahead of the KeyPress for the same keystroke. If it produced
    // a trigger too, one keystroke could count twice.
    other.type = QEvent::ShortcutOverride;
    // Some rows are near twins of accepted ones. Qt key 0xF1 gives a trigger when scan code 47
    // names the physical key, but with scan code 0 there is nothing to derive a code from. The
    // scan code alone is also enough to refuse a modifier, even when Qt reports an unknown key.
    // The row with two buttons combines their flags into one value that matches no single button.
    struct Case {
        const char* what;
        InputDescription input;
    } cases[] = {
        {"left shift", press(x11(42), Qt::Key_Shift, shift)},
        {"right ctrl", press(x11(97), Qt::Key_Control, ctrl)},
        {"left alt", press(x11(56), Qt::Key_Alt)},
        {"AltGr", press(x11(100), Qt::Key_AltGr)},
        {"Super", press(x11(125), Qt::Key_Super_L, Qt::MetaModifier)},
        {"Caps Lock", press(x11(58), Qt::Key_CapsLock)},
        {"Num Lock", press(x11(69), Qt::Key_NumLock)},
        {"a modifier named only by its scan code", press(x11(54), Qt::Key_unknown)},
        {"a synthetic modifier", press(0, Qt::Key_Meta)},
        {"a synthetic key off the US layout", press(0, 0xF1)},
        {"a synthetic unknown key", press(0, Qt::Key_unknown)},
        {"a synthetic media key", press(0, Qt::Key_VolumeUp)},
        {"key release", release},
        {"shortcut override", other},
        {"left press", click(Qt::LeftButton)},
        {"right press", click(Qt::RightButton, ctrl)},
        {"no button", click(Qt::NoButton)},
        {"two buttons at once", click(Qt::MouseButton((Qt::MiddleButton | Qt::BackButton).toInt()))},
        {"middle release", click(Qt::MiddleButton, {}, QEvent::MouseButtonRelease)},
        {"middle double click", click(Qt::MiddleButton, {}, QEvent::MouseButtonDblClick)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(triggerForInput(c.input).has_value()) << c.what;
}

// Guards the join between two tables: a trigger built from Qt input has to equal the one stored in
// the default profile, in code and modifiers alike.
TEST(InputMapping, MappedKeysReachTheDefaultActions)
{
    const auto& defaults = ShortcutProfile::defaults();
    // The key with evdev code 11 appears twice to show that modifiers choose the action: with
    // shift it reaches rating0, without it clearMarks. The last row has scan code 0, so synthetic
    // presses must find the defaults as well.
    struct Case {
        InputDescription input;
        ActionID action;
    } cases[] = {
        {press(x11(6), Qt::Key_Percent, shift), ActionID::rating5},
        {press(x11(11), Qt::Key_ParenRight, shift), ActionID::rating0},
        {press(x11(11), Qt::Key_0), ActionID::clearMarks},
        {press(x11(2), Qt::Key_1), ActionID::rating1},
        {press(x11(10), Qt::Key_9), ActionID::labelPurple},
        {press(x11(34), Qt::Key_G), ActionID::sheet},
        {press(x11(28), Qt::Key_Return), ActionID::preview},
        {press(x11(13), Qt::Key_Equal), ActionID::zoomIn},
        {press(x11(12), Qt::Key_Minus), ActionID::zoomOut},
        {press(x11(24), Qt::Key_O, ctrl), ActionID::openFolder},
        {press(x11(30), Qt::Key_A, ctrl), ActionID::selectAll},
        {press(0, Qt::Key_Right), ActionID::next},
    };
    for (const auto& c : cases) {
        const auto trigger = triggerForInput(c.input);
        // A missing trigger ends the test here, since the lookup below dereferences it. The
        // action's raw value names the failing row.
        ASSERT_TRUE(trigger.has_value()) << rawValue(c.action).toStdString();
        EXPECT_EQ(defaults.action(*trigger), c.action) << rawValue(c.action).toStdString();
    }
}

// Scan codes without a mapped key are moved up by 0x8000. The fixed offset keeps two of them from
// sharing a code, and keeps them apart from mapped codes, which stay below 0x8000.
TEST(InputMapping, ScanCodesWithoutAnAppKitKeyStayDistinctAndInRange)
{
    for (std::uint32_t scan = 1; scan < 1024; ++scan) {
        const auto code = keyCodeForScanCode(scan);
        ASSERT_TRUE(code.has_value()) << scan;
        // Below 0x8000 the code came from the key table, and its exact value is left to the first
        // test.
        if (*code >= 0x8000) {
            EXPECT_EQ(*code, 0x8000 + scan);
        }
    }
    // Scan code 0 means there is no physical key, so it has no code.
    EXPECT_FALSE(keyCodeForScanCode(0).has_value());
    // 0x8000 + 0x8000 would be 0x10000, which does not fit the 16 bits of a trigger code. The
    // largest scan code that still fits is 0x7FFF, giving 0xFFFF.
    EXPECT_FALSE(keyCodeForScanCode(0x8000).has_value());
    EXPECT_EQ(keyCodeForScanCode(0x7FFF), 0xFFFF);
}
