// ShortcutBinding and ShortcutProfile: which trigger performs which action.
//
// A profile is a pure value: it refers to nothing and does no input or output.
// Its first 25 bindings, as the shortcut store keeps it, are the basic bindings
// of defaults() in their order; the additional bindings the user added follow
// in the order they were bound. Lookup takes the first binding whose trigger
// matches (kind, code and modifiers; the display text never counts).
//
// Failures are WorkflowError values with finished Spanish messages: `invalid`
// for a broken rule or a protected basic trigger, `conflict` when a trigger
// belongs to another action. A failed bind() leaves the profile as it was.
// defaults() is built once, safely from any thread, and read-only afterwards.
#pragma once

#include "shortcuts/ActionID.h"
#include "shortcuts/InputTrigger.h"
#include "records/Result.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrane {

struct ShortcutBinding {
    ActionID action = ActionID::next;
    InputTrigger trigger;
};

struct ShortcutProfile {
    // The only version that validation accepts.
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t maximumBindings = 200;

    std::int64_t version = currentVersion;
    std::vector<ShortcutBinding> bindings;

    // Version 1 and the 25 basic bindings.
    static const ShortcutProfile& defaults();

    // The same profile if it keeps every rule, else the message of the first
    // rule broken: version 1 and at most 200 bindings ("Perfil de atajos no
    // compatible"); then, binding by binding, no trigger seen before ("Atajo
    // duplicado: " + display), no key with command on Q, W, H, M, comma or Tab
    // ("Este atajo está reservado para las ventanas y aplicaciones de macOS"),
    // no primary or secondary mouse button ("Usa el botón central o un botón
    // adicional del ratón").
    Result<ShortcutProfile> validated() const;

    // Makes `trigger` perform `action`, appended at the end, after taking it
    // from every binding that had it. Refuses a basic trigger of another action
    // ("Este atajo básico se conserva para " + title), and, unless
    // `replacingConflict`, a trigger bound to another action (conflict, "Ya está
    // asignado a " + title); the result must pass validated().
    VoidResult bind(const InputTrigger& trigger, ActionID action, bool replacingConflict);

    // The basic bindings first, in order and with their own display texts;
    // bindings that reuse a basic trigger are dropped, the others keep their order.
    ShortcutProfile preservingDefaults() const;

    static bool isBasic(const InputTrigger& trigger);

    // The action of the first binding whose trigger equals `trigger`.
    std::optional<ActionID> action(const InputTrigger& trigger) const;

    // The JSON document {"version", "bindings": [{"action", "trigger"}]}.
    QByteArray toJson(bool indented = false) const;
    // Reads a document strictly, without validating it: every member required
    // with its JSON type, integers in range, actions and kinds known; unknown
    // members are ignored. Fails with a SystemError whose Spanish text says what
    // is wrong and where ("No se pudo leer el perfil de atajos de perfil.json: el
    // texto no es JSON válido (línea 3, columna 9)"); `source`, when given, names
    // the file the document came from.
    static Result<ShortcutProfile> fromJson(const QByteArray& json, const QString& source = {});
    // What a stored or imported document becomes before it is used: read,
    // validated, the basic bindings restored, and validated again, so that a
    // document whose restored form would pass 200 bindings is refused with
    // "Perfil de atajos no compatible" instead of being kept and lost later.
    static Result<ShortcutProfile> fromStoredJson(const QByteArray& json, const QString& source = {});
};

} // namespace kestrane
