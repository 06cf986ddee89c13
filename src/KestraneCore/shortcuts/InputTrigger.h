// InputTrigger: one key or extra mouse button together with its modifier keys,
// and the text that shows it to the user.
//
// Codes and modifier bits keep the stored form that shortcut profiles use
// everywhere: a key is named by its AppKit virtual key code (the physical key
// of a US layout: 0 is A, 36 is Return), a mouse button by its button number
// (0 and 1 primary and secondary, 2 middle, then the additional buttons), and
// modifiers are AppKit flag bits. See InputMapping.h for how Linux key and
// mouse events become triggers.
//
// Equality and hashing look at kind, code and modifiers only; the display text
// takes no part in them. A plain value, safe to copy between threads.
#pragma once

#include "records/Result.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrane {

inline constexpr std::uint64_t shiftModifier = 0x20000;
inline constexpr std::uint64_t controlModifier = 0x40000;
inline constexpr std::uint64_t optionModifier = 0x80000;
inline constexpr std::uint64_t commandModifier = 0x100000;
// The only bits a trigger built from an event carries.
inline constexpr std::uint64_t triggerModifierMask = shiftModifier | controlModifier | optionModifier | commandModifier;

struct InputTrigger {
    enum class Kind { key, mouse };

    Kind kind = Kind::key;
    std::uint16_t code = 0;
    std::uint64_t modifiers = 0;
    QString display;

    friend bool operator==(const InputTrigger& a, const InputTrigger& b)
    {
        return a.kind == b.kind && a.code == b.code && a.modifiers == b.modifiers;
    }
};

QString rawValue(InputTrigger::Kind kind);
// Exact, case-sensitive: "key" or "mouse".
std::optional<InputTrigger::Kind> inputTriggerKindFromRawValue(const QString& raw);

// The symbols of the modifiers, always in the order ⌃ ⌥ ⇧ ⌘; other bits show nothing.
QString modifierSymbols(std::uint64_t modifiers);

// Combines the kind's raw value, the code and the modifier word, in that order.
std::size_t qHash(const InputTrigger& trigger, std::size_t seed = 0) noexcept;

// The JSON object {"kind", "code", "modifiers", "display"}.
QByteArray toJson(const InputTrigger& trigger);
// Strict: all four members required, with their JSON types; "code" an integer
// from 0 to 65535, "modifiers" a non-negative integer that fits 64 bits, "kind"
// a raw value. Other members are ignored. Fails with a SystemError carrying the
// decoder's text.
Result<InputTrigger> inputTriggerFromJson(const QByteArray& json);

} // namespace kestrane

template <>
struct std::hash<kestrane::InputTrigger> {
    std::size_t operator()(const kestrane::InputTrigger& trigger) const noexcept { return kestrane::qHash(trigger); }
};
