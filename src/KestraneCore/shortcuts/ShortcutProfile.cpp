/*
 * Keeps the built-in shortcut bindings, applies the rules that a list of bindings must meet, and
 * converts profiles to and from JSON. validated() is the common gate: bind() and fromStoredJson()
 * both pass through it. Lookups return the first match, which is the only one in a validated
 * profile because duplicates are refused there. fromJson() checks only the shape of the document;
 * fromStoredJson() adds the rules and puts the built-in bindings back.
 */
#include "shortcuts/ShortcutProfile.h"
#include "shortcuts/InputTriggerJson.h"

#include <QSet>

#include <algorithm>

namespace kestrane {

namespace {

QString incompatibleMessage() { return QStringLiteral("Perfil de atajos no compatible"); }

ShortcutBinding keyBinding(ActionID action, std::uint16_t code, std::uint64_t modifiers, const char* display)
{
    return {action, InputTrigger{InputTrigger::Kind::key, code, modifiers, QString::fromUtf8(display)}};
}

// Modifiers are part of a trigger's identity, so a key may appear twice: code 23 is rating5 with
// Shift and labelRed without, and code 29 is rating0 or clearMarks. These bindings are also the
// ones that bind() and preservingDefaults() protect, so an entry added here becomes fixed for
// every profile.
ShortcutProfile builtInProfile()
{
    ShortcutProfile profile;
    profile.version = ShortcutProfile::currentVersion;
    auto& b = profile.bindings;
    // Shift bindings.
    b.push_back(keyBinding(ActionID::rating5, 23, shiftModifier, "⇧5"));
    b.push_back(keyBinding(ActionID::rating0, 29, shiftModifier, "⇧0"));
    // Plain bindings.
    b.push_back(keyBinding(ActionID::previous, 123, 0, "←"));
    b.push_back(keyBinding(ActionID::next, 124, 0, "→"));
    b.push_back(keyBinding(ActionID::sheet, 5, 0, "G"));
    b.push_back(keyBinding(ActionID::preview, 36, 0, "Intro"));
    b.push_back(keyBinding(ActionID::clearMarks, 29, 0, "0"));
    b.push_back(keyBinding(ActionID::rating1, 18, 0, "1"));
    b.push_back(keyBinding(ActionID::rating2, 19, 0, "2"));
    b.push_back(keyBinding(ActionID::rating3, 20, 0, "3"));
    b.push_back(keyBinding(ActionID::rating4, 21, 0, "4"));
    b.push_back(keyBinding(ActionID::labelRed, 23, 0, "5"));
    b.push_back(keyBinding(ActionID::labelYellow, 22, 0, "6"));
    b.push_back(keyBinding(ActionID::labelGreen, 26, 0, "7"));
    b.push_back(keyBinding(ActionID::labelBlue, 28, 0, "8"));
    b.push_back(keyBinding(ActionID::labelPurple, 25, 0, "9"));
    b.push_back(keyBinding(ActionID::focus, 35, 0, "P"));
    b.push_back(keyBinding(ActionID::fit, 3, 0, "F"));
    b.push_back(keyBinding(ActionID::actual, 6, 0, "Z"));
    b.push_back(keyBinding(ActionID::zoomIn, 24, 0, "+"));
    b.push_back(keyBinding(ActionID::zoomOut, 27, 0, "−"));
    // Command bindings.
    b.push_back(keyBinding(ActionID::openFolder, 31, commandModifier, "⌘O"));
    b.push_back(keyBinding(ActionID::reload, 15, commandModifier, "⌘R"));
    b.push_back(keyBinding(ActionID::save, 1, commandModifier, "⌘S"));
    b.push_back(keyBinding(ActionID::selectAll, 0, commandModifier, "⌘A"));
    return profile;
}

// Command with Q, W, H, M, comma or Tab: the desktop's own window and application keys.
bool isReserved(const InputTrigger& trigger)
{
    // Further modifiers do not lift the reservation: code 12 with Command and Shift is still
    // refused, while code 12 without Command is free.
    if (trigger.kind != InputTrigger::Kind::key || !(trigger.modifiers & commandModifier))
        return false;
    switch (trigger.code) {
    case 12: case 13: case 4: case 46: case 43: case 48: return true;
    default: return false;
    }
}

bool isPrimaryOrSecondaryButton(const InputTrigger& trigger)
{
    return trigger.kind == InputTrigger::Kind::mouse && trigger.code <= 1;
}

// The pointer refers to an element of the vector and is valid only until that vector changes; null
// means no match.
const ShortcutBinding* firstBinding(const std::vector<ShortcutBinding>& bindings, const InputTrigger& trigger)
{
    const auto found = std::find_if(bindings.begin(), bindings.end(),
                                    [&](const ShortcutBinding& binding) { return binding.trigger == trigger; });
    return found == bindings.end() ? nullptr : &*found;
}

} // namespace

const ShortcutProfile& ShortcutProfile::defaults()
{
    // Built on the first call and shared from then on; initialization of a local static is
    // thread-safe.
    static const ShortcutProfile profile = builtInProfile();
    return profile;
}

Result<ShortcutProfile> ShortcutProfile::validated() const
{
    // The count is checked before the loop, which bounds the work below.
    if (version != currentVersion || bindings.size() > maximumBindings)
        return WorkflowError::invalid(incompatibleMessage());
    QSet<InputTrigger> seen;
    seen.reserve(qsizetype(bindings.size()));
    for (const ShortcutBinding& binding : bindings) {
        // A repeated trigger is refused even when both bindings name the same action. The error
        // reports the first offending binding in list order.
        if (seen.contains(binding.trigger))
            return WorkflowError::invalid(QStringLiteral("Atajo duplicado: ") + binding.trigger.display);
        if (isReserved(binding.trigger))
            return WorkflowError::invalid(
                QStringLiteral("Este atajo está reservado para las ventanas y aplicaciones de macOS"));
        if (isPrimaryOrSecondaryButton(binding.trigger))
            return WorkflowError::invalid(QStringLiteral("Usa el botón central o un botón adicional del ratón"));
        seen.insert(binding.trigger);
    }
    return *this;
}

VoidResult ShortcutProfile::bind(const InputTrigger& trigger, ActionID action, bool replacingConflict)
{
    // A built-in trigger accepts only its own action, whatever replacingConflict says: code 5
    // without modifiers can be bound to sheet again, but to nothing else.
    if (const ShortcutBinding* basic = firstBinding(defaults().bindings, trigger); basic && basic->action != action)
        return WorkflowError::invalid(QStringLiteral("Este atajo básico se conserva para ") + title(basic->action));

    const auto conflict = std::find_if(bindings.begin(), bindings.end(), [&](const ShortcutBinding& binding) {
        return binding.trigger == trigger && binding.action != action;
    });
    // Reported as a conflict, not as invalid: the same call with replacingConflict set gets past
    // this point.
    if (conflict != bindings.end() && !replacingConflict)
        return WorkflowError::conflict(QStringLiteral("Ya está asignado a ") + title(conflict->action));

    // The edit happens on a copy, so a refusal by validated() leaves this profile as it was.
    ShortcutProfile changed = *this;
    // Removing the trigger first keeps it unique. Binding it again to the same action just updates
    // its display text and moves it to the end. Other triggers of that action stay, so one action
    // can have several.
    std::erase_if(changed.bindings, [&](const ShortcutBinding& binding) { return binding.trigger == trigger; });
    changed.bindings.push_back({action, trigger});
    auto checked = changed.validated();
    if (!checked.ok())
        return checked.error();
    *this = std::move(checked).value();
    return {};
}

ShortcutProfile ShortcutProfile::preservingDefaults() const
{
    const auto& basics = defaults().bindings;
    ShortcutProfile restored;
    // The version is carried over rather than set to the current one, so validated() can still
    // refuse a foreign version.
    restored.version = version;
    restored.bindings = basics;
    restored.bindings.reserve(basics.size() + bindings.size());
    // Any binding on a built-in trigger is dropped, even one with a different action, because the
    // built-in entry is already in the list. The rest keep their order after the built-ins.
    for (const ShortcutBinding& binding : bindings)
        if (!isBasic(binding.trigger))
            restored.bindings.push_back(binding);
    return restored;
}

// Looks at the trigger alone; the action it is bound to in some profile does not matter.
bool ShortcutProfile::isBasic(const InputTrigger& trigger)
{
    return firstBinding(defaults().bindings, trigger) != nullptr;
}

std::optional<ActionID> ShortcutProfile::action(const InputTrigger& trigger) const
{
    if (const ShortcutBinding* binding = firstBinding(bindings, trigger))
        return binding->action;
    return std::nullopt;
}

QByteArray ShortcutProfile::toJson(bool indented) const
{
    // Bindings are written in list order, so reading the text back gives the same sequence.
    nlohmann::ordered_json document;
    document["version"] = version;
    auto list = nlohmann::ordered_json::array();
    for (const ShortcutBinding& binding : bindings) {
        nlohmann::ordered_json object;
        object["action"] = rawValue(binding.action).toStdString();
        object["trigger"] = json_detail::encodeTrigger(binding.trigger);
        list.push_back(std::move(object));
    }
    document["bindings"] = std::move(list);
    return QByteArray::fromStdString(
        document.dump(indented ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Result<ShortcutProfile> ShortcutProfile::fromJson(const QByteArray& json, const QString& source)
{
    using namespace json_detail;
    // All helpers report by throwing, so one handler covers the whole decoding, and a half-filled
    // profile is discarded.
    try {
        const nlohmann::json document = parseDocument(json);
        // Checked before any member is read, so a top-level list is reported as not being an
        // object rather than as lacking a version.
        requireObject(document, {});
        ShortcutProfile profile;
        profile.version = signedMember(document, "version", {});
        const auto& list = arrayMember(document, "bindings", {});
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The index goes into the path, so a bad code in the fourth binding is reported at
            // bindings[3].trigger.code.
            const std::string path = "bindings[" + std::to_string(i) + "]";
            const auto& element = list[i];
            requireObject(element, path);
            const auto action = actionIDFromRawValue(stringMember(element, "action", path));
            if (!action)
                throw DecodeFailure(memberPath(path, "action") + " no es una acción conocida");
            profile.bindings.push_back(
                {*action, decodeTrigger(objectMember(element, "trigger", path), memberPath(path, "trigger"))});
        }
        return profile;
    } catch (const DecodeFailure& failure) {
        return decodeError(failure.what(), source);
    }
}

Result<ShortcutProfile> ShortcutProfile::fromStoredJson(const QByteArray& json, const QString& source)
{
    auto decoded = fromJson(json, source);
    if (!decoded.ok())
        return decoded;
    // The stored list is checked before the built-ins are merged, since preservingDefaults() would
    // silently drop, for example, a duplicate of a built-in trigger.
    auto checked = decoded->validated();
    if (!checked.ok())
        return checked;
    // The merge can add up to 25 bindings, so a list that was within maximumBindings may now
    // exceed it; the second check catches that.
    return checked->preservingDefaults().validated();
}

} // namespace kestrane
